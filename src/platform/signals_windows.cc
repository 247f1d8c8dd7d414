// The console's events that stop a run on Windows.

#include "platform/signals.h"

#include <atomic>

#include "platform/windows_host.h"

namespace {

std::atomic<bool> interrupted{false};

// Ctrl-C and Ctrl-Break set the flag once; the next one ends the process.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  return interrupted.exchange(true) ? FALSE : TRUE;
}

}  // namespace

void CatchInterrupts() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

bool InterruptRequested() { return interrupted.load(); }
