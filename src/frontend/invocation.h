// The invocation: everything the program knows of how it was started (its
// name and home, the switches, the names), read once from argument 0, the
// environment and the command line into one value. Nothing else of the
// program keeps any of it. Defined in invocation.cc.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zelk/zelk.h"

// Argument 0 and the environment: the program's own name and where its
// catalog is.
struct Home {
  std::string programName = "zelk";  // first word of every diagnostic; never empty
  std::string homeDir;               // the catalog is looked for in its directory part
  bool slashIsSwitch = false;        // "/" begins a switch as "-" does
  // The console is the program's own (Windows: started from Explorer, by a
  // double click or with files dropped onto it): names alone are dropped
  // files, whose scores go beside them, and a failure waits for a key.
  bool ownConsole = false;
};

// From argument 0 and the environment (SLASH, TARNEHOME, HOME). Of the
// arguments only argument 0 is read.
Home ResolveHome(int argc, char** argv);

// Where the catalog is looked for: "zelk.dat" in the directory part of
// homeDir.
std::string CatalogPath(const Home& home);

// What the command line asks for.
struct Invocation {
  Home home;
  // -D, -W, -M, -V (which also asks for the open notices) and -$.
  zelk::Options conversion;
  // The names, in the order given. Without --each at most two.
  std::vector<std::string> names;
  std::string outName;  // -O's value
  bool outGiven = false;
  // The switches of many files.
  bool each = false;             // --each: every name is an input, a file or a directory
  unsigned jobs = 0;             // -j N, --jobs N: threads; 0: one per processor the process may use
  uint64_t scoreLimit = 0;       // --max-score SIZE: bytes; 0: no limit
  bool scoreLimitGiven = false;  // --max-score was given
  bool durable = false;          // --fsync: each score on the disk before it takes its name
  bool update = false;           // --update: only the inputs whose score is missing or older
  bool besideInputs = false;     // files dropped onto the program: each score beside its input
  // --to-midi: the way back, scores (".zlk") in and MIDI files (".mid") out.
  bool toMidi = false;
};

// How the command line ends the run before any file is opened: the help
// (-?, --help, or no name), the version, or a diagnostic.
struct EarlyEnd {
  enum class Kind : uint8_t { kNone, kHelp, kVersion, kDiagnostic } kind = Kind::kNone;
  int status = 1;                 // the exit status
  zelk::Diagnostic diagnostic;    // kDiagnostic: the catalog key and its arguments after the program name
};

// An invocation read from the command line, or the reason it cannot be.
struct ParsedCommandLine {
  Invocation invocation;
  EarlyEnd end;  // kNone: the invocation holds
};

// The largest -j.
inline constexpr unsigned kMaxJobs = 4096;

// Arguments 1 to argc - 1 under `home`: switches and names; "--" makes every
// later argument a name. `catalog` decides which of two keys a diagnostic
// uses where the newer one may be missing from it.
ParsedCommandLine ParseCommandLine(int argc, char** argv, const Home& home, const zelk::Catalog& catalog);

// A size for --max-score: decimal digits, then optionally K, M, G or T
// (any case, powers of 1024, each may be followed by "B" or "iB"). False when
// `text` is anything else or too large for 64 bits.
bool ReadSize(const char* text, uint64_t& bytes);
