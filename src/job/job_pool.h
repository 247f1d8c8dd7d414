// Many jobs on a few threads, their ends reported in the order of the jobs.
// Defined in job_pool.cc, with job_pool_threads.cc on every host but the
// page's WASI sandbox, which runs the jobs in turn on its one thread
// (job_pool_wasi.cc). The build takes the files of its host.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

struct JobPoolHooks {
  // Job `index`, on one of the worker threads. Jobs start in the order of
  // their index, each once.
  std::function<void(std::size_t index)> run;
  // On the calling thread, once for each job that was started, in the order
  // of the index: within a tick of the end of the job and of every one
  // before it.
  std::function<void(std::size_t index)> ended;
  // On the calling thread, about once a tick while it waits (the progress
  // line), and once more at the end.
  std::function<void()> tick;
  // Asked before each start (on any thread); once it says true, no further
  // job starts, and the jobs already running end as they would.
  std::function<bool()> stop;
};

// Runs jobs 0 to count - 1 on `threads` worker threads (at most one per job)
// and returns when every started job has ended and been reported. Gives the
// number of jobs started, which are jobs 0 to that number - 1.
std::size_t RunJobs(std::size_t count, unsigned threads, const JobPoolHooks& hooks,
                    std::chrono::milliseconds tickEvery = std::chrono::milliseconds(100));

// The jobs one after the other on the calling thread, as RunJobs runs them
// where no thread starts (and in the page's sandbox always).
std::size_t RunInTurn(std::size_t count, const JobPoolHooks& hooks);

// A lock of what the jobs of a run share: a std::mutex where they run on
// threads; nothing in the page's sandbox, whose C++ library has none.
class JobsLock {
 public:
  JobsLock();
  ~JobsLock();
  JobsLock(const JobsLock&) = delete;
  JobsLock& operator=(const JobsLock&) = delete;
  void lock();
  void unlock();

 private:
  struct State;  // the host's own lock
  std::unique_ptr<State> state_;
};
