// POSIX hosts and the page's WebAssembly sandbox (WASI): both build this
// file. Windows has input_bytes_windows.cc.

#include "platform/input_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/input_block.h"

namespace zelk::detail {

namespace {

// The descriptor of the regular file at `path` and its length; -1 with the
// error otherwise.
int OpenRegular(const char* path, off_t& length, HostError& error) {
  // Without waiting: a named pipe would otherwise block the open until a
  // writer came. Whether it is a regular file is asked of what was opened.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = HostError::Errno(errno != 0 ? errno : ENOENT);
    return -1;
  }
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    error = HostError::NotRegular();
    return -1;
  }
  length = status.st_size;
  return fd;
}

}  // namespace

HostResult<std::FILE*> OpenInput(const char* path, InputKind kind) {
  HostResult<std::FILE*> opened;
  if (kind == InputKind::kRegularFile) {
    off_t length = 0;
    const int fd = OpenRegular(path, length, opened.error);
    if (fd < 0) return opened;
    opened.value = fdopen(fd, "rb");
    if (opened.value == nullptr) {
      opened.error = HostError::Errno(errno != 0 ? errno : EIO);
      close(fd);
    }
    return opened;
  }
  errno = 0;
  opened.value = std::fopen(path, "rb");
  if (opened.value == nullptr) {
    opened.error = HostError::Errno(errno != 0 ? errno : ENOENT);
    return opened;
  }
  struct stat info;
  if (fstat(fileno(opened.value), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(opened.value);
    return {nullptr, HostError::Errno(EISDIR)};
  }
  return opened;
}

HostError ReadRegularFile(const char* path, std::size_t most, FileBlock& block, std::size_t& size) {
  HostError error;
  off_t length = 0;
  const int fd = OpenRegular(path, length, error);
  if (fd < 0) return error;
  const auto bytes = static_cast<unsigned long long>(length > 0 ? length : 0);
  const std::size_t wanted = bytes < most ? static_cast<std::size_t>(bytes) : most;
  block.reset(static_cast<char*>(std::malloc(wanted != 0 ? wanted : 1)));
  if (!block) {
    close(fd);
    return HostError::Errno(ENOMEM);
  }
  // A file cut short meanwhile gives what it holds; one that grew is read
  // as long as it was.
  size = 0;
  while (size < wanted) {
    const ssize_t got = read(fd, block.get() + size, wanted - size);
    if (got > 0) {
      size += static_cast<std::size_t>(got);
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      break;
    }
  }
  close(fd);
  return {};
}

HostResult<LoadEnd> LoadInputBytes(std::FILE* stream, InputBytes& into, const std::function<bool()>& stopped) {
  into = InputBytes{};
  int fd = fileno(stream);
  struct stat status;
  const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  const std::size_t expected = regular && status.st_size > 0 ? static_cast<std::size_t>(status.st_size) : 0;
  return input_block::ReadToEnd(expected, regular, into, stopped,
                                [fd](char* at, std::size_t room, int& error) -> long long {
                                  ssize_t got = read(fd, at, room);
                                  if (got >= 0) return got;
                                  if (errno == EINTR || errno == EAGAIN) return -1;
                                  error = errno != 0 ? errno : EIO;
                                  return 0;
                                });
}

void ReleaseInputBytes(InputBytes& bytes) {
  std::free(bytes.block);
  bytes = InputBytes{};
}

}  // namespace zelk::detail
