// The page's WebAssembly sandbox (WASI) has no signals: a run there is
// never interrupted.

#include "platform/signals.h"

void CatchInterrupts() {}

bool InterruptRequested() { return false; }
