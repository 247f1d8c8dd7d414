#include "platform/process_exit.h"

#include <cstdio>
#include <cstdlib>

namespace {
ExitHook exitHook = nullptr;
UnwindlessEnd unwindlessEnd = nullptr;
const void* unwindlessContext = nullptr;
}  // namespace

void SetExitHook(ExitHook hook) { exitHook = hook; }

void ExitProcess(int status) {
  if (exitHook != nullptr) exitHook(status);
  std::fflush(nullptr);
  std::exit(status);
}

void SetUnwindlessEnd(UnwindlessEnd end, const void* context) {
  unwindlessEnd = end;
  unwindlessContext = context;
}

void EndWithoutUnwinding(const zelk::Result& result) {
  if (unwindlessEnd != nullptr) unwindlessEnd(result, unwindlessContext);
  std::abort();
}
