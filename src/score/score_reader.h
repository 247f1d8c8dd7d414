// The way back: a score, as zelk writes it or as a hand edits it, compiled
// into the bytes of a Standard MIDI File. Defined in score_reader.cc; the
// library's entry points (zelk::ToMidi) are in to_midi.cc.
//
// The road of a score through this directory:
//
//   CompileScore            the header block ("#" directives, the number of
//                           tracks), then every track: its lines one by one,
//                           each turned into events at the track's running
//                           tick; note-offs wait in a queue until the line
//                           whose tick passes them
//   the tracks' events      a chunk each (format 1 or 2), or merged into the
//                           one track of format 0 when the score has the
//                           shape the 17 passes of a format 0 file give it
//
// Nothing here has static storage but constant tables, so any number of
// scores compile at once in threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelk::detail {

// Where a score stops being one, and what was expected there.
struct ScoreFault {
  uint64_t line = 0;    // from 1
  uint64_t column = 0;  // from 1, in bytes of the line
  const char* expected = "";  // "a velocity from 0 to 127 was expected"
};

// Compiles `score` and appends the MIDI file's bytes to `midi`. False, with
// `fault` set and `midi` as it was, when the score is not one.
bool CompileScore(std::string_view score, std::string& midi, ScoreFault& fault);

}  // namespace zelk::detail
