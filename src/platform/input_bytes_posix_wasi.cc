// POSIX hosts and the page's WebAssembly sandbox (WASI): both build this
// file. Windows has input_bytes_windows.cc.

#include "platform/input_bytes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/input_block.h"

LoadEnd LoadInputBytes(std::FILE* stream, InputBytes& into, int& readError, const std::function<bool()>& stopped) {
  into = InputBytes{};
  int fd = fileno(stream);
  struct stat status;
  bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0;
  // A file measured at 1000 bytes gets a block of 1001, and a read that returns 1000 ends the loop
  // without another call; 0 starts with no block and grows.
  std::size_t expected = regular ? static_cast<std::size_t>(status.st_size) : 0;
  return input_block::ReadToEnd(expected, into, readError, stopped,
                                [fd](char* at, std::size_t room, int& error) -> long long {
                                  ssize_t got = read(fd, at, room);
                                  if (got >= 0) return got;
                                  // ReadToEnd asks `stopped` before each retry, so a wait on a
                                  // descriptor with nothing ready can still be given up.
                                  if (errno == EINTR || errno == EAGAIN) return -1;
                                  // Must not be 0, because a count of 0 without an error means the
                                  // end of the input.
                                  error = errno != 0 ? errno : EIO;
                                  return 0;
                                });
}

void ReleaseInputBytes(InputBytes& bytes) {
  std::free(bytes.block);
  bytes = InputBytes{};
}
