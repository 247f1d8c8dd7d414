// One file's way from its name to its score: opening and reading the
// input, the refusals, the score's target, the conversion, the limit, and
// what is left at the score's name when it stops. A one-file run is one job;
// a collection run is many, each on a worker thread. Defined in job.cc.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>

#include "job/job_pool.h"
#include "platform/host_error.h"
#include "platform/library_host.h"
#include "zelk/zelk.h"

// Where a job's score goes.
enum class ScoreTarget : uint8_t {
  kStandardOutput,  // standard output ("-")
  kFile,            // the named file, emptied and written in place (a one-file run)
  kTemporary,       // a new file beside the score's name, renamed to it when whole (a collection run)
};

struct Job {
  // The input: a composed name (opened through HostPath; "song." may name
  // "song"), or with inputIsHostPath a walk's host path, opened as it is;
  // "-" is standard input.
  std::string input;
  bool inputIsHostPath = false;
  // Only a regular file is read (a collection's inputs): a named pipe would
  // wait for a writer, a device never end.
  bool regularOnly = false;
  // The name as typed, when the hint for a name without its extension may
  // be given ("song" for "song.mid"); empty otherwise.
  std::string typed;
  // The score: "-" for standard output, a composed name for kFile, a host
  // path for kTemporary.
  std::string score;
  ScoreTarget target = ScoreTarget::kFile;
  // kTemporary: nothing can stand at the score's name yet (its directory was
  // not there when the run began), so none is looked for.
  bool scoreIsNew = false;
  // The largest score in bytes, 0 for none; with limitByInput the default
  // of a collection run, from the input's size (DefaultScoreLimit).
  uint64_t limit = 0;
  bool limitByInput = false;
  // --to-midi: the input is a score, compiled into the MIDI file `score`.
  bool toMidi = false;
  // --to-midi: the user named the output (a second name, -O), which may then
  // replace a MIDI file; a name the rules made never does.
  bool outputNamed = false;
  // A diagnostic found while planning (an entry that cannot be read, a
  // score name taken): the job ends with it at once.
  zelk::Diagnostic failure;
};

// The directories of a collection's scores, each made once: a score needs
// no look at its directory when another score went there before. Shared by
// the jobs of a run, on any thread.
class ScoreDirectories {
 public:
  // Makes `directory` and those above it, as MakeDirectories does.
  HostError Make(const std::string& directory);

 private:
  JobsLock mutex_;
  std::unordered_set<std::string> made_;  // guarded by mutex_
};

// What every job of a run shares: read-only while the jobs run.
struct JobSettings {
  const zelk::Catalog* catalog = nullptr;
  zelk::Options switches;              // -D, -W, -M, -V, -$
  bool durable = false;                // --fsync
  // Asked while the input is read and while it converts (at least once for
  // every 64 KiB of input read, whether or not the score grows; possibly from
  // the threads of its passes side by side): true stops the job (may be
  // empty).
  std::function<bool()> stopped;
  ScoreDirectories* directories = nullptr;  // kTemporary: where the directories made are kept (may be null)
  // A build without exceptions: how a conversion that ends early ends the
  // process (none: it aborts).
  zelk::detail::UnwindlessEnd unwindless;
};

enum class Ending : uint8_t { kConverted, kFailed, kNotConverted };

struct JobOutcome {
  Ending ending = Ending::kFailed;
  zelk::Diagnostic diagnostic;  // empty key: none
  // kFailed: what ended the job, for a caller that tells failures apart
  // without reading texts. The conversion's (or the way back's) own end as
  // zelk::Result gives it, kNotMidiFile also for an input refused as none
  // before it began, kOutOfMemory for memory that ran out anywhere in the
  // job; kNone for a failure of the job itself: a file that could not be
  // opened, read or written, a refusal, the score's limit.
  zelk::Failure failure = zelk::Failure::kNone;
  bool overLimit = false;  // kFailed: the score would have passed its limit
  int error = 0;           // kFailed: the system's error value of a file that could not be opened, read or written
};

// Receives the open notices (-V) as the job reaches them.
using NoticeSink = std::function<void(const std::string& text)>;

// Runs `job`; nothing is printed but the notices, given to `notice`.
JobOutcome RunJob(const Job& job, const JobSettings& settings, const NoticeSink& notice);

// The score limit of a collection run without --max-score: 64 times the
// input (256 times with the trace, -$, which lists every byte each pass
// reads), and never less than 64 MiB. A real score is at most 17 times its
// input (220 times with the trace, a format 0 file read by 17 passes); a
// file made to blow up writes thousands of times its size, and stops at the
// floor.
uint64_t DefaultScoreLimit(uint64_t inputBytes, bool trace);
