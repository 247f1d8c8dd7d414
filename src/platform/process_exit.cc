/*
 * Ends the process, handing the status first to the hook if one is set.
 */
#include "platform/process_exit.h"

#include <cstdio>
#include <cstdlib>

namespace {
ExitHook exitHook = nullptr;
}  // namespace

void SetExitHook(ExitHook hook) { exitHook = hook; }

void ExitProcess(int status) {
  if (exitHook != nullptr) exitHook(status);
  std::fflush(nullptr);
  std::exit(status);
}
