// What the job pools of every host share (job_pool_threads.cc,
// job_pool_wasi.cc).
#include "job/job_pool.h"

std::size_t RunInTurn(std::size_t count, const JobPoolHooks& hooks) {
  std::size_t started = 0;
  for (; started < count && !(hooks.stop && hooks.stop()); ++started) {
    hooks.run(started);
    hooks.ended(started);
    if (hooks.tick) hooks.tick();
  }
  if (hooks.tick) hooks.tick();
  return started;
}
