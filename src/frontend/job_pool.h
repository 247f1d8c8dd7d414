// Many jobs on a few threads, their ends reported in the order of the jobs.
// Defined in job_pool.cc.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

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
