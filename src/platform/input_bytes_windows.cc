// The whole input in memory on Windows. The bytes are read from the stream's
// system handle, past the C runtime, so that nothing of them is translated
// (standard input is in text mode, which would turn CR LF into LF and end at
// a Ctrl-Z); a large file is mapped, as on the other hosts.
#ifdef _WIN32

#include <io.h>

#include <cstdlib>

#include "platform/input_bytes.h"
#include "platform/windows_host.h"

namespace {

constexpr std::size_t kFirstBlock = std::size_t{64} << 10;
// One ReadFile asks for at most this much.
constexpr std::size_t kMostPerRead = std::size_t{1} << 30;

// Reads from `handle` into `block` (capacity `capacity`, `used` filled)
// until the end, a read error, or no memory to grow. False only when memory
// ran out.
bool ReadToEnd(HANDLE handle, char*& block, std::size_t& capacity, std::size_t& used) {
  for (;;) {
    if (used == capacity) {
      std::size_t grown = capacity < kFirstBlock ? kFirstBlock : capacity * 2;
      if (grown < capacity) return false;
      char* larger = static_cast<char*>(std::realloc(block, grown));
      if (larger == nullptr) return false;
      block = larger;
      capacity = grown;
    }
    const std::size_t room = capacity - used;
    DWORD got = 0;
    // A pipe whose writer has gone ends with ERROR_BROKEN_PIPE: the end, as
    // any other failure is.
    if (!ReadFile(handle, block + used, static_cast<DWORD>(room < kMostPerRead ? room : kMostPerRead), &got, nullptr) ||
        got == 0)
      return true;
    used += got;
  }
}

}  // namespace

bool LoadInputBytes(std::FILE* stream, InputBytes& into, std::size_t mapFrom) {
  into = InputBytes{};
  const intptr_t os = _get_osfhandle(_fileno(stream));
  HANDLE handle = reinterpret_cast<HANDLE>(os);
  if (os == -1 || os == -2 || handle == nullptr) return true;  // no stream behind it: no bytes
  LARGE_INTEGER size{};
  const bool regular = GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &size) && size.QuadPart > 0;
  const std::size_t expected = regular ? static_cast<std::size_t>(size.QuadPart) : 0;

  if (regular && expected >= mapFrom) {
    HANDLE section = CreateFileMappingW(handle, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (section == nullptr) return false;
    void* mapping = MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0);
    CloseHandle(section);  // the view keeps the section
    if (mapping == nullptr) return false;
    into.mapping = mapping;
    into.mapped = expected;
    into.data = static_cast<const uint8_t*>(mapping);
    into.size = expected;
    return true;
  }

  // One byte more than the size, so that a file that grew since it was
  // measured is still read whole.
  std::size_t capacity = expected != 0 ? expected + 1 : 0;
  char* block = capacity != 0 ? static_cast<char*>(std::malloc(capacity)) : nullptr;
  if (capacity != 0 && block == nullptr) return false;
  std::size_t used = 0;
  if (!ReadToEnd(handle, block, capacity, used)) {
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
  if (bytes.mapping != nullptr) UnmapViewOfFile(bytes.mapping);
  std::free(bytes.block);
  bytes = InputBytes{};
}

#endif
