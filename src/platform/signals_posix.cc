// The signals that stop a run on POSIX hosts.

#include "platform/signals.h"

#include <atomic>
#include <csignal>
#include <cstring>

namespace {

// Set by the handler, read by every thread: a lock-free atomic is both
// safe in a signal handler and free of data races between threads.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int signal) {
  interrupted.store(true);
  // The next one ends the process, as it would without this handler; but
  // a reader of standard error that went away stays gone, and writing to it
  // only fails from here on.
  std::signal(signal, signal == SIGPIPE ? SIG_IGN : SIG_DFL);
}

}  // namespace

void CatchInterrupts() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(signal, &action, nullptr);
  std::signal(SIGXFSZ, SIG_IGN);
}

bool InterruptRequested() { return interrupted.load(); }
