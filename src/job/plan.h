// The plan of a run: its request turned into jobs. A one-file run is a
// plan of one job; a directory or --each names are planned into one job per
// file. Defined in plan.cc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "job/job.h"
#include "job/request.h"
#include "zelk/zelk.h"

// One name of the command line, which gives one file or many (a
// directory's walk).
struct Source {
  enum class Kind : uint8_t {
    kOneFile,  // the one-file run: its score named by the naming rules
    kNamed,    // a file named with --each: its score where a one-file run of that name puts it
    kWalk,     // a directory: every MIDI file below it, the scores mirroring the tree
  } kind = Kind::kOneFile;
  std::string typed;          // the name as typed
  std::string score;          // kOneFile: the score's name ("-": standard output)
  std::string outDirectory;   // kNamed, kWalk: where the scores go: a host path without final "/", or "" (here)
  std::size_t rootLength = 0;  // kWalk: the length of its root's path, which begins every input's path
  bool toMidi = false;        // --to-midi: scores in, MIDI files out
  bool outputNamed = false;   // kOneFile: a second name or -O gave the output
  // kNamed, kWalk: the output directory did not exist when the run was
  // planned, so nothing but this run's own scores can stand at their names
  // (and two of those never share one): no score is looked for before it is
  // made.
  bool freshOutput = false;
};

// One file of the run, or one entry that cannot be converted. A collection
// of a million files keeps a million of these from the start, so each holds
// only what cannot be made again: the score's name is made from the input's
// when it is needed (JobOf).
struct Item {
  std::string input;           // a walk's host path, or the name given, composed
  uint64_t size = 0;           // input bytes, for the progress line
  uint32_t source = 0;         // index of its Source
  bool upToDate = false;       // --update: its score is no older than it, and stays as it is
  zelk::Diagnostic failure;    // found while planning: reported instead
};

struct Plan {
  EarlyEnd end;             // the help, or a diagnostic, before any file (kNone: the plan holds)
  bool collection = false;  // many files: threads, the progress line and the summary
  std::vector<Source> sources;
  std::vector<Item> items;
  uint64_t scoreLimit = 0;       // --max-score
  bool scoreLimitGiven = false;
  bool update = false;           // --update: the items up to date are marked so
  bool toMidi = false;           // --to-midi: scores in, MIDI files out
  // Notices of the planning, printed before the first file: the output
  // directory a walk left out.
  std::vector<zelk::Diagnostic> notices;
};

// The plan of `request`: the names as the naming rules compose them, a
// directory walked, two inputs that would share a score refused; with
// --update, the inputs whose scores are no older than they are marked up to
// date, as make and cp -u decide.
Plan MakePlan(const Request& request, const zelk::Catalog& catalog);

// The job of item `index`.
Job JobOf(const Plan& plan, std::size_t index);

// The names a walk takes: ".mid", ".midi", ".kar" and ".rmi", in any case.
bool IsMidiFileName(std::string_view name);
// The names a walk of --to-midi takes: ".zlk", in any case.
bool IsScoreFileName(std::string_view name);
