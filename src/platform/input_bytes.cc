// POSIX hosts; Windows has input_bytes_windows.cc.
#ifndef _WIN32

#include "platform/input_bytes.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

constexpr std::size_t kFirstBlock = std::size_t{64} << 10;

// Reads from `fd` into `block` (capacity `capacity`, `used` filled) until the
// end, a read error, or no memory to grow; the block is reallocated as it
// fills. False only when memory ran out.
bool ReadToEnd(int fd, char*& block, std::size_t& capacity, std::size_t& used) {
  for (;;) {
    if (used == capacity) {
      std::size_t grown = capacity < kFirstBlock ? kFirstBlock : capacity * 2;
      if (grown < capacity) return false;  // no size left to ask for
      char* larger = static_cast<char*>(std::realloc(block, grown));
      if (larger == nullptr) return false;
      block = larger;
      capacity = grown;
    }
    ssize_t got = read(fd, block + used, capacity - used);
    if (got > 0) {
      used += static_cast<std::size_t>(got);
    } else if (got == 0 || errno != EINTR) {
      return true;  // the end, or a read error: the input ends here
    }
  }
}

}  // namespace

bool LoadInputBytes(std::FILE* stream, InputBytes& into, std::size_t mapFrom) {
  into = InputBytes{};
  int fd = fileno(stream);
  struct stat status;
  bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0;
  std::size_t expected = regular ? static_cast<std::size_t>(status.st_size) : 0;

  if (regular && expected >= mapFrom) {
    void* mapping = mmap(nullptr, expected, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapping == MAP_FAILED) return false;
    into.mapping = mapping;
    into.mapped = expected;
    into.data = static_cast<const uint8_t*>(mapping);
    into.size = expected;
    return true;
  }

  // One byte more than the size the file reports, so that the read that
  // fills the block is followed by one that sees the end: a file that grew
  // since it was measured is still read whole.
  std::size_t capacity = expected != 0 ? expected + 1 : 0;
  char* block = capacity != 0 ? static_cast<char*>(std::malloc(capacity)) : nullptr;
  if (capacity != 0 && block == nullptr) return false;
  std::size_t used = 0;
  if (!ReadToEnd(fd, block, capacity, used)) {
    std::free(block);
    return false;
  }
  if (used == 0) {
    std::free(block);
    return true;
  }
  into.block = block;
  into.data = reinterpret_cast<const uint8_t*>(block);
  into.size = used;
  return true;
}

void ReleaseInputBytes(InputBytes& bytes) {
  if (bytes.mapping != nullptr) munmap(bytes.mapping, bytes.mapped);
  std::free(bytes.block);
  bytes = InputBytes{};
}

#endif
