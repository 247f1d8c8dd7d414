// The job pool: every job run once, the ends reported in the order of the
// jobs whatever order they finish in, and a stop that starts nothing more.
// Also built under ThreadSanitizer (.ci/tsan.sh).

#include "job/job_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

TEST(JobPool, EveryJobOnceAndTheEndsInOrder) {
  for (unsigned threads : {1u, 3u, 8u, 64u}) {
    SCOPED_TRACE(threads);
    const std::size_t count = 200;
    std::vector<int> runs(count, 0);  // each written by the one job that owns it
    std::vector<std::size_t> ended;
    std::atomic<unsigned> running{0}, most{0};
    JobPoolHooks hooks;
    hooks.run = [&](std::size_t i) {
      const unsigned now = ++running;
      for (unsigned seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      // The first job waits (a while at most) for a second one to run beside
      // it, so that the jobs are seen to run at once wherever sleeps are
      // coarse.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (i == 0 && threads > 1 && most.load() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
      // Later jobs finish sooner, so the ends come out of order.
      std::this_thread::sleep_for(std::chrono::microseconds((count - i) % 7 * 50));
      ++runs[i];
      --running;
    };
    hooks.ended = [&](std::size_t i) {
      EXPECT_EQ(1, runs[i]);  // the job's own write is seen here
      ended.push_back(i);
    };
    int ticks = 0;
    hooks.tick = [&] { ++ticks; };
    EXPECT_EQ(count, RunJobs(count, threads, hooks, std::chrono::milliseconds(1)));
    ASSERT_EQ(count, ended.size());
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(i, ended[i]);
    EXPECT_LE(most.load(), threads);
    if (threads > 1) {
      EXPECT_GT(most.load(), 1u);
    }
    EXPECT_GE(ticks, 1);
  }
}

TEST(JobPool, AStopStartsNothingMore) {
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> ran{0};
  std::vector<std::size_t> ended;
  JobPoolHooks hooks;
  hooks.run = [&](std::size_t i) {
    ++ran;
    if (i == 10) stop = true;
  };
  hooks.ended = [&](std::size_t i) { ended.push_back(i); };
  hooks.stop = [&] { return stop.load(); };
  const std::size_t started = RunJobs(1000, 4, hooks);
  EXPECT_GE(started, 11u);
  EXPECT_LT(started, 1000u);
  EXPECT_EQ(started, ran.load());
  ASSERT_EQ(started, ended.size());
  for (std::size_t i = 0; i < started; ++i) EXPECT_EQ(i, ended[i]);
}

TEST(JobPool, NoJobs) {
  JobPoolHooks hooks;
  hooks.run = [](std::size_t) { ADD_FAILURE(); };
  hooks.ended = [](std::size_t) { ADD_FAILURE(); };
  EXPECT_EQ(0u, RunJobs(0, 4, hooks));
}

#ifndef _WIN32
// Where the system starts no thread (a limit on the user's processes), every
// job still runs, in order, on the calling thread. Made in a child process
// that becomes a user of its own (root's limit would not hold) and may have
// no more processes than it has.
TEST(JobPool, JobsRunWhenNoThreadStarts) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user with a process limit";
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit one{1, 1};
    if (setgid(65534) != 0 || setuid(65534) != 0 || setrlimit(RLIMIT_NPROC, &one) != 0) _exit(3);
    std::thread probe;
    bool started = true;
    try {
      probe = std::thread([] {});
    } catch (const std::system_error&) {
      started = false;
    }
    if (started) {
      probe.join();
      _exit(4);  // the limit did not hold: nothing to show
    }
    std::vector<std::size_t> ended;
    JobPoolHooks hooks;
    hooks.run = [](std::size_t) {};
    hooks.ended = [&](std::size_t index) { ended.push_back(index); };
    const std::size_t started2 = RunJobs(5, 4, hooks);
    _exit(started2 == 5 && ended == std::vector<std::size_t>{0, 1, 2, 3, 4} ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 4) GTEST_SKIP() << "the process limit did not stop a thread here";
  EXPECT_EQ(0, WEXITSTATUS(status));
}
#endif

}  // namespace
