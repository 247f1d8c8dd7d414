// The job pool in the page's WebAssembly sandbox (WASI), which runs one
// thread and whose C++ library has no std::mutex; every other host has
// job_pool_threads.cc.
#include "job/job_pool.h"

std::size_t RunJobs(std::size_t count, unsigned, const JobPoolHooks& hooks, std::chrono::milliseconds) {
  return RunInTurn(count, hooks);
}

// Nothing runs beside the one thread: nothing to hold.
struct JobsLock::State {};

JobsLock::JobsLock() = default;
JobsLock::~JobsLock() = default;
void JobsLock::lock() {}
void JobsLock::unlock() {}
