/*
 * Flushes output streams before exit runs atexit handlers and static destructors.
 */
#include "platform/process.h"

#include <cstdio>
#include <cstdlib>

void EndProcess(int status) {
  std::fflush(nullptr);
  std::exit(status);
}
