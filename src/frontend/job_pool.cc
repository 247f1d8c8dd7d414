#include "frontend/job_pool.h"

#include <vector>

namespace {

// The jobs one after the other on the calling thread, from `first` on.
std::size_t RunInTurn(std::size_t first, std::size_t count, const JobPoolHooks& hooks) {
  std::size_t started = first;
  for (; started < count && !(hooks.stop && hooks.stop()); ++started) {
    hooks.run(started);
    hooks.ended(started);
    if (hooks.tick) hooks.tick();
  }
  if (hooks.tick) hooks.tick();
  return started;
}

}  // namespace

#ifdef __wasi__

// One thread in the page's sandbox.
std::size_t RunJobs(std::size_t count, unsigned, const JobPoolHooks& hooks, std::chrono::milliseconds) {
  return RunInTurn(0, count, hooks);
}

#else

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

std::size_t RunJobs(std::size_t count, unsigned threads, const JobPoolHooks& hooks,
                    std::chrono::milliseconds tickEvery) {
  if (count == 0) {
    if (hooks.tick) hooks.tick();
    return 0;
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<bool> ended(count, false);  // guarded by mutex
  std::size_t next = 0;                   // the next job to start; guarded by mutex
  unsigned working = 0;                   // worker threads still taking jobs; guarded by mutex

  auto worker = [&] {
    for (;;) {
      std::size_t index;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (next == count || (hooks.stop && hooks.stop())) break;
        index = next++;
      }
      hooks.run(index);
      {
        std::lock_guard<std::mutex> lock(mutex);
        ended[index] = true;
      }
      changed.notify_one();
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      --working;
    }
    changed.notify_one();
  };

  if (threads == 0) threads = 1;
  if (threads > count) threads = static_cast<unsigned>(count);
  working = threads;
  std::vector<std::thread> pool;
  pool.reserve(threads);
  // A thread the system will not start (a limit on processes) leaves the
  // jobs to those that did start, or to the calling thread when none did.
  try {
    for (unsigned i = 0; i < threads; ++i) pool.emplace_back(worker);
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> lock(mutex);
    working -= threads - static_cast<unsigned>(pool.size());  // each started one counts itself out
  }
  if (pool.empty()) return RunInTurn(0, count, hooks);

  // The calling thread reports the ends in order and ticks meanwhile; it
  // holds the lock only to look, never while a hook runs.
  std::size_t reported = 0;
  auto last = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    changed.wait_for(lock, tickEvery, [&] { return (reported < next && ended[reported]) || working == 0; });
    while (reported < next && ended[reported]) {
      const std::size_t index = reported++;
      lock.unlock();
      hooks.ended(index);
      lock.lock();
    }
    if (working == 0 && reported == next) break;
    const auto now = std::chrono::steady_clock::now();
    if (hooks.tick && now - last >= tickEvery) {
      last = now;
      lock.unlock();
      hooks.tick();
      lock.lock();
    }
  }
  const std::size_t started = next;
  lock.unlock();
  for (std::thread& t : pool) t.join();
  if (hooks.tick) hooks.tick();
  return started;
}

#endif
