#include "platform/library_host.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <string>

#include "platform/windows_host.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zelk::detail {

#ifdef _WIN32

std::FILE* OpenRegularFile(const char* path, int& error) {
  const int length = static_cast<int>(std::char_traits<char>::length(path));
  const int count = MultiByteToWideChar(CP_UTF8, 0, path, length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path, length, wide.data(), count);
  // A device (NUL, CON) or a folder is no catalog; it is not opened.
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = 0;
    return nullptr;
  }
  errno = 0;
  std::FILE* file = _wfopen(wide.c_str(), L"rb");
  if (file == nullptr) {
    error = errno != 0 ? errno : ENOENT;
    return nullptr;
  }
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    std::fclose(file);
    error = 0;
    return nullptr;
  }
  return file;
}

void UseBinaryMode(std::FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

bool ReadRegularFile(const char* path, std::size_t most, FileBlock& block, std::size_t& size, int& error) {
  std::FILE* file = OpenRegularFile(path, error);
  if (file == nullptr) return false;
  // The block is the stream's only buffer.
  std::setvbuf(file, nullptr, _IONBF, 0);
  const long long length = _filelengthi64(_fileno(file));
  const auto bytes = static_cast<unsigned long long>(length > 0 ? length : 0);
  const std::size_t wanted = bytes < most ? static_cast<std::size_t>(bytes) : most;
  block.reset(static_cast<char*>(std::malloc(wanted != 0 ? wanted : 1)));
  if (!block) {
    std::fclose(file);
    error = ENOMEM;
    return false;
  }
  size = std::fread(block.get(), 1, wanted, file);
  std::fclose(file);
  return true;
}

#else

namespace {

// The descriptor of the regular file at `path` and its length, or -1.
int OpenRegular(const char* path, off_t& length, int& error) {
  // Without waiting: a named pipe would otherwise block the open until a
  // writer came. Whether it is a regular file is asked of what was opened.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    error = 0;
    return -1;
  }
  length = status.st_size;
  return fd;
}

}  // namespace

std::FILE* OpenRegularFile(const char* path, int& error) {
  off_t length = 0;
  const int fd = OpenRegular(path, length, error);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    error = errno;
    close(fd);
  }
  return file;
}

void UseBinaryMode(std::FILE*) {}

bool ReadRegularFile(const char* path, std::size_t most, FileBlock& block, std::size_t& size, int& error) {
  off_t length = 0;
  const int fd = OpenRegular(path, length, error);
  if (fd < 0) return false;
  const auto bytes = static_cast<unsigned long long>(length > 0 ? length : 0);
  const std::size_t wanted = bytes < most ? static_cast<std::size_t>(bytes) : most;
  block.reset(static_cast<char*>(std::malloc(wanted != 0 ? wanted : 1)));
  if (!block) {
    close(fd);
    error = ENOMEM;
    return false;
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
  return true;
}

#endif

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
