// What a run of files is asked to do, before any file is looked at: the
// switches of the conversion and of the scores, the names, where the scores
// go. The plan is made from it (plan.h). The command line fills it from its
// arguments (frontend/invocation.h); the Python module builds its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zelk/zelk.h"

struct Request {
  // -D, -W, -M, -V (which also asks for the open notices) and -$.
  zelk::Options conversion;
  // The names, in the order given. Without --each at most two.
  std::vector<std::string> names;
  std::string outName;  // -O's value
  bool outGiven = false;
  // The switches of many files.
  bool each = false;             // --each: every name is an input, a file or a directory
  uint64_t scoreLimit = 0;       // --max-score SIZE: bytes; 0: no limit
  bool scoreLimitGiven = false;  // --max-score was given
  bool durable = false;          // --fsync: each score on the disk before it takes its name
  bool update = false;           // --update: only the inputs whose score is missing or older
  bool besideInputs = false;     // files dropped onto the program: each score beside its input
  // --to-midi: the way back, scores (".zlk") in and MIDI files (".mid") out.
  bool toMidi = false;
};

// How a run ends before any file is opened: the help (-?, --help, or no
// name), the version, or a diagnostic.
struct EarlyEnd {
  enum class Kind : uint8_t { kNone, kHelp, kVersion, kDiagnostic } kind = Kind::kNone;
  int status = 1;               // the exit status
  zelk::Diagnostic diagnostic;  // kDiagnostic: the catalog key and its arguments after the program name
};
