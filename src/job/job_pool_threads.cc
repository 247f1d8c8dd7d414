// The job pool where jobs run on threads: every host but the page's WASI
// sandbox, which has job_pool_wasi.cc.
#include "job/job_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

// The workers share no lock: each takes the next job from a counter and
// marks its end in a flag of its own. The calling thread looks at the flags
// each tick and when the last worker leaves, so a job's end costs its worker
// one store, and the reporting of a million small jobs a few hundred
// wake-ups instead of a million.
std::size_t RunJobs(std::size_t count, unsigned threads, const JobPoolHooks& hooks,
                    std::chrono::milliseconds tickEvery) {
  if (count == 0) {
    if (hooks.tick) hooks.tick();
    return 0;
  }
  // No memory for a flag a job, or for the threads' list: the jobs run in
  // turn on the calling thread, which needs neither.
  std::unique_ptr<std::atomic<bool>[]> ended(new (std::nothrow) std::atomic<bool>[count]);
  if (!ended) return RunInTurn(count, hooks);
  for (std::size_t i = 0; i < count; ++i) ended[i].store(false, std::memory_order_relaxed);
  std::atomic<std::size_t> next{0};  // the next job to start; past count once all have started
  std::mutex mutex;
  std::condition_variable changed;
  unsigned working = 0;  // worker threads still taking jobs; guarded by mutex

  auto worker = [&] {
    for (;;) {
      // Asked before the job is taken, so that after a stop at most the jobs
      // already asked for start, and the jobs started stay 0 to n - 1.
      if (hooks.stop && hooks.stop()) break;
      const std::size_t index = next.fetch_add(1);
      if (index >= count) break;
      hooks.run(index);
      ended[index].store(true, std::memory_order_release);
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
  try {
    pool.reserve(threads);
  } catch (const std::bad_alloc&) {
    return RunInTurn(count, hooks);
  }
  // A thread the system will not start (a limit on processes, no memory
  // for its stack or its state) leaves the jobs to those that did start,
  // or to the calling thread when none did.
  const auto notStarted = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    working -= threads - static_cast<unsigned>(pool.size());  // each started one counts itself out
  };
  try {
    for (unsigned i = 0; i < threads; ++i) pool.emplace_back(worker);
  } catch (const std::system_error&) {
    notStarted();
  } catch (const std::bad_alloc&) {
    notStarted();
  }
  if (pool.empty()) return RunInTurn(count, hooks);

  // The calling thread reports the ends in order and ticks meanwhile; it
  // holds the lock only to wait, never while a hook runs.
  std::size_t reported = 0;
  for (bool last = false; !last;) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait_for(lock, tickEvery, [&] { return working == 0; });
      last = working == 0;  // then every job started has ended
    }
    const std::size_t started = std::min(next.load(), count);
    while (reported < started && ended[reported].load(std::memory_order_acquire)) hooks.ended(reported++);
    if (hooks.tick && !last) hooks.tick();
  }
  for (std::thread& t : pool) t.join();
  const std::size_t started = std::min(next.load(), count);
  while (reported < started) hooks.ended(reported++);  // every one has ended: the workers are joined
  if (hooks.tick) hooks.tick();
  return started;
}

struct JobsLock::State {
  std::mutex mutex;
};

JobsLock::JobsLock() : state_(std::make_unique<State>()) {}
JobsLock::~JobsLock() = default;
void JobsLock::lock() { state_->mutex.lock(); }
void JobsLock::unlock() { state_->mutex.unlock(); }
