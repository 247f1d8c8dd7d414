/*
 * Runs helper threads and lets them wait for each other's changes, on hosts with threads.
 * HelperThreads starts as many as the system grants and joins them when destroyed. Board keeps one
 * mutex and one condition: Update makes a change and wakes the waiters, which test their own
 * condition again in WaitUntil.
 */
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/side_by_side.h"

namespace zelk::detail {

struct HelperThreads::Threads {
  std::vector<std::thread> running;
};

HelperThreads::HelperThreads(unsigned count, const std::function<void()>& work) : threads_(new Threads) {
  for (unsigned i = 0; i < count; ++i) {
    try {
      threads_->running.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads: those started do the work
    } catch (const std::bad_alloc&) {
      break;  // no memory for another (its stack, its state): the same
    }
  }
}

HelperThreads::~HelperThreads() {
  // A std::thread destroyed while still joinable would end the process.
  for (std::thread& thread : threads_->running) thread.join();
}

unsigned HelperThreads::started() const { return static_cast<unsigned>(threads_->running.size()); }

struct Board::Lock {
  std::mutex mutex;
  std::condition_variable changed;
};

Board::Board() : lock_(new Lock) {}

Board::~Board() = default;

void Board::Update(CallRef<void> change) {
  {
    std::lock_guard<std::mutex> hold(lock_->mutex);
    change();
  }
  // Woken after the lock is released, so the waiters need not queue behind it.
  lock_->changed.notify_all();
}

void Board::WaitUntil(CallRef<bool> ready) {
  std::unique_lock<std::mutex> hold(lock_->mutex);
  lock_->changed.wait(hold, [&] { return ready(); });
}

unsigned ProcessorThreads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n != 0 ? n : 1;
}

}  // namespace zelk::detail
