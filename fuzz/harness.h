// What every fuzz target shares: a way back from the fatal diagnostics.
//
// A fatal condition ends the process through ExitProcess. In a fuzz run the
// process must survive it, so the targets install an exit hook that throws
// Exited, and catch it around the call that may end the run. Everything that
// the conversion allocates is owned by objects that this unwinding destroys,
// or by the song-text list that ReleaseTexts() empties.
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
