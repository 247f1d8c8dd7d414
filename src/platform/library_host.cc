#include "platform/library_host.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace zelk::detail {

namespace {
std::atomic<unsigned> sideBySideThreads{1};
std::atomic<std::size_t> sideBySideFrom{0};
}  // namespace

void SetSideBySide(unsigned threads, std::size_t fromBytes) {
  sideBySideFrom.store(fromBytes, std::memory_order_relaxed);
  sideBySideThreads.store(threads, std::memory_order_relaxed);
}
unsigned SideBySideThreads() { return sideBySideThreads.load(std::memory_order_relaxed); }
std::size_t SideBySideFrom() { return sideBySideFrom.load(std::memory_order_relaxed); }

void EndWithoutUnwinding(const zelk::Result& result, const UnwindlessEnd* end) {
  if (end != nullptr && end->end != nullptr) end->end(result, end->context);
  std::abort();
}

}  // namespace zelk::detail
