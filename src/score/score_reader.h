// The way back: a score, as zelk writes it or as a hand edits it, compiled
// into the bytes of a Standard MIDI File. Defined in score_reader.cc; the
// library's entry points (zelk::ToMidi) are in to_midi.cc.
//
// The road of a score through this directory:
//
//   ScoreCompiler::Compile  the header block ("#" directives, the number of
//                           tracks), then every track: its lines one by one,
//                           read from the whole text or from pieces of it,
//                           each turned into events at the track's running
//                           tick; note-offs wait in a queue until the line
//                           whose tick passes them
//   the tracks' events      a chunk each (format 1 or 2), written in place
//                           into the file as they come, or merged into the
//                           one track of format 0 as the file is handed out
//                           (WriteFile), when the score has the shape the 17
//                           passes of a format 0 file give it
//
// Nothing here has static storage but constant tables, so any number of
// scores compile at once in threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zelk::detail {

// Where a score stops being one, and what was expected there.
struct ScoreFault {
  uint64_t line = 0;    // from 1
  uint64_t column = 0;  // from 1, in bytes of the line
  const char* expected = "";  // "a velocity from 0 to 127 was expected"
};

// A score's bytes in pieces: Read puts up to `most` bytes at `into` and
// says how many, 0 at the end (or where it cannot read on: its owner knows
// which).
class ScoreInput {
 public:
  virtual ~ScoreInput() = default;
  virtual std::size_t Read(char* into, std::size_t most) = 0;
};

// How much of a score a compiler asks its input for at a time.
inline constexpr std::size_t kScorePiece = std::size_t{256} << 10;

class CompiledScore;

// One score compiled, and the MIDI file it gives. Holds the file (the
// tracks' events) but never the score: a score read from a ScoreInput is
// held a line at a time (the song's texts whole).
class ScoreCompiler {
 public:
  ScoreCompiler();
  ~ScoreCompiler();
  ScoreCompiler(const ScoreCompiler&) = delete;
  ScoreCompiler& operator=(const ScoreCompiler&) = delete;

  // False, with `fault` set, when the score is not one. Once only.
  bool Compile(std::string_view score, ScoreFault& fault);
  bool Compile(ScoreInput& input, ScoreFault& fault);

  // After a Compile that succeeded: the file's size, and the file handed to
  // `put` in pieces of at most kScorePiece bytes, stopping at the first
  // piece that `put` refuses (false).
  uint64_t FileSize() const;
  bool WriteFile(const std::function<bool(std::string_view)>& put) const;

 private:
  std::unique_ptr<CompiledScore> compiler_;
};

// Compiles `score` and appends the MIDI file's bytes to `midi`. False, with
// `fault` set and `midi` as it was, when the score is not one.
bool CompileScore(std::string_view score, std::string& midi, ScoreFault& fault);

}  // namespace zelk::detail
