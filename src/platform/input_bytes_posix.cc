// The input's block on POSIX hosts: large pages where the system has them.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/input_block.h"

void zelk::detail::input_block::AdviseLargePages(char* block, std::size_t size) {
#if defined(MADV_HUGEPAGE)
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pageSize <= 0) return;
  const auto page = static_cast<uintptr_t>(pageSize);
  // The whole pages inside the block; the advice applies to the large pages
  // that lie wholly within them.
  const auto at = reinterpret_cast<uintptr_t>(block);
  const uintptr_t first = (at + page - 1) & ~(page - 1);
  const uintptr_t last = (at + size) & ~(page - 1);
  if (last > first) static_cast<void>(madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE));
#else
  static_cast<void>(block);
  static_cast<void>(size);
#endif
}
