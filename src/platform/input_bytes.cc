// POSIX hosts; Windows has input_bytes_windows.cc.
#ifndef _WIN32

#include "platform/input_bytes.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/input_block.h"

bool LoadInputBytes(std::FILE* stream, InputBytes& into, std::size_t mapFrom) {
  into = InputBytes{};
  int fd = fileno(stream);
  struct stat status;
  // A size of 0 counts as unknown, since some files report 0 and still hold bytes; it also keeps
  // mmap from being asked for a length of 0, which fails.
  bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0;
  std::size_t expected = regular ? static_cast<std::size_t>(status.st_size) : 0;

  // With mapFrom at 65536, a file of 65536 bytes is mapped and one of 65535 is read.
  if (regular && expected >= mapFrom) {
    void* mapping = mmap(nullptr, expected, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapping == MAP_FAILED) return false;
    return input_block::HoldMapping(mapping, expected, into);
  }

  return input_block::ReadToEnd(expected, into, [fd](char* at, std::size_t room) -> long long {
    ssize_t got = read(fd, at, room);
    if (got >= 0) return got;
    return errno == EINTR ? -1 : 0;  // a read error: the input ends here
  });
}

void ReleaseInputBytes(InputBytes& bytes) {
  if (bytes.mapping != nullptr) munmap(bytes.mapping, bytes.mapped);
  std::free(bytes.block);
  // Clearing the pointers makes a second call on the same struct release nothing.
  bytes = InputBytes{};
}

#endif
