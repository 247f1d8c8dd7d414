// Converting a collection in one process: every MIDI file under a directory,
// or every name given with --each, on as many threads as the process may
// use, each score written whole or not at all. Defined in collection.cc.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// The switches of a collection run and the names, as ParseOptions reads
// them (command_line.cc).
struct CollectionOptions {
  bool each = false;               // --each: every name is an input, a file or a directory
  unsigned jobs = 0;               // -j N, --jobs N: threads; 0: one per processor the process may use
  uint64_t scoreLimit = 0;         // --max-score SIZE: bytes; 0: no limit
  bool scoreLimitGiven = false;    // --max-score was given (else collection runs take DefaultScoreLimit)
  bool durable = false;            // --fsync: each score on the disk before it takes its name
  bool update = false;             // --update: only the inputs whose score is missing or older
  std::vector<const char*> names;  // every name, in the order given
};

extern CollectionOptions collectionOptions;

// True when the command line asks for a collection run: --each, or an input
// name that is a directory.
bool IsCollectionRun();

// The collection run, after ParseOptions; gives the exit status: 0 when
// every file converted, 1 when any failed, 130 when SIGINT or SIGTERM
// stopped it. Only a command line it cannot use at all (an output directory
// that is a file) ends it through a fatal diagnostic.
int RunCollection();

// The names a walk takes: ".mid", ".midi", ".kar" and ".rmi", in any case.
bool IsMidiFileName(std::string_view name);

// The score limit of a collection run without --max-score: 1 GiB, or 64
// times the input for an input of more than 16 MiB. A real score is a few
// times its input; only a file made to blow up comes near.
uint64_t DefaultScoreLimit(uint64_t inputBytes);
