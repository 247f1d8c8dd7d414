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
    }
  }
}

HelperThreads::~HelperThreads() {
  for (std::thread& thread : threads_->running) thread.join();
}

unsigned HelperThreads::started() const { return static_cast<unsigned>(threads_->running.size()); }

unsigned ProcessorThreads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n != 0 ? n : 1;
}

}  // namespace zelk::detail
