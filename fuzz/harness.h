// What every fuzz target shares: a way back from the fatal diagnostics.
//
// A fatal condition of the command line (the catalog loader's "Memory
// Exhaust!!") ends the process through ExitProcess. In a fuzz run the process
// must survive it, so the target installs an exit hook that throws Exited,
// and catches it around the call that may end the run. (A conversion never
// ends the process: its targets read the result of zelk::Convert.)
#pragma once

#include "platform/process_exit.h"

namespace fuzz {

struct Exited {
  int status;
};

[[noreturn]] inline void ThrowExit(int status) { throw Exited{status}; }

// Runs `body`; gives 0 when it returns, the exit status when it ends the run.
template <typename Body>
int RunOrExit(Body&& body) {
  try {
    body();
    return 0;
  } catch (const Exited& exited) {
    return exited.status;
  }
}

}  // namespace fuzz
