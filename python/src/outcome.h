// The conversions of the Python module without Python: what one input gave
// (its score, or its failure as a kind, a catalog key and its arguments),
// from bytes in memory, from a file named as Python names files, and from a
// file named as the command line names it. Defined in outcome.cc; nothing
// here touches the interpreter, so any thread may call it without the
// interpreter's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zelk/zelk.h"

// What went wrong, one exception class of zelk._errors each; the numbers
// are the failure tuple's first item, which zelk/_api.py (_KINDS) reads.
enum class Kind {
  kOk = 0,
  kNotMidiFile = 1,     // no header chunk: a text, an empty input
  kTruncated = 2,       // the input ended where a byte was needed (a score up to there)
  kUndefinedEvent = 3,  // an event that cannot be decoded
  kScoreLimit = 4,      // the score would have passed max_score
  kOutOfMemory = 5,
  kFile = 6,  // a file could not be read, written, or was refused as the score
  kBadScore = 7,  // to_midi: the score is not one (its line and column say where)
};

struct Switches {
  zelk::Options options;  // the switches and the module's catalog
  uint64_t maxScore = 0;  // bytes; 0: no limit
};

struct Outcome {
  Kind kind = Kind::kOk;
  zelk::Diagnostic diagnostic;  // empty key when the conversion went well
  std::string score;            // the whole score, or what was written before the failure
  int error = 0;                // kFile: the system's errno value, when one is known
};

// The catalog the module's messages come from (the package's zelk.dat),
// loaded once when the module is imported.
const zelk::Catalog& ModuleCatalog();
void LoadModuleCatalog(const std::string& path);

// The command line's message for a failed outcome: "zelk: song.mid:
// unexpected end of file\n".
std::string FormatOutcome(const Outcome& outcome);

// The failure of a conversion that found no memory in `operation`.
Outcome OutOfMemory(const char* operation);

// The score of `input`; `name` is the input's name in a diagnostic. A set
// `stop` ends the conversion at its next piece of score.
Outcome ConvertBytes(std::span<const uint8_t> input, const Switches& switches, std::string name,
                     const std::atomic<bool>* stop = nullptr);

// The MIDI file compiled from `score` (in `outcome.score`); `name` names the
// score in a diagnostic, and `line` and `column` say where a bad score is.
Outcome ScoreToMidi(std::string_view score, std::string name, uint64_t& line, uint64_t& column);

// The score of the file `path`, opened by that name (no default extension,
// no mapping of "\\"), as Python opens files; `name` names it in a message
// (the path when empty).
Outcome ConvertPath(const std::string& path, const Switches& switches, const std::atomic<bool>* stop = nullptr,
                    const std::string& name = {});

// `zelk first [second]`, run by the plan and the job the command line runs
// too (src/job/): its naming rules, its refusals, the score written to its
// file as the program writes it; `written` is the score's name as this host
// knows it.
Outcome ConvertNamedFile(const std::string& first, const std::optional<std::string>& second, const Switches& switches,
                         std::string& written);
