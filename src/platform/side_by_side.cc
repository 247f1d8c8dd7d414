#include "platform/side_by_side.h"

#include <atomic>

namespace zelk::detail {

namespace {
// The one setting of the whole process that a call of the library sets for
// the calls after it (SetPassThreads); atomic, so conversions on other
// threads read it while it is set.
std::atomic<unsigned> sideBySideThreads{1};
std::atomic<std::size_t> sideBySideFrom{0};
}  // namespace

void SetSideBySide(unsigned threads, std::size_t fromBytes) {
  sideBySideFrom.store(fromBytes, std::memory_order_relaxed);
  sideBySideThreads.store(threads, std::memory_order_relaxed);
}
unsigned SideBySideThreads() { return sideBySideThreads.load(std::memory_order_relaxed); }
std::size_t SideBySideFrom() { return sideBySideFrom.load(std::memory_order_relaxed); }

}  // namespace zelk::detail
