// The whole input in memory on Windows. The bytes are read from the stream's
// system handle, past the C runtime, so that nothing of them is translated
// (standard input is in text mode, which would turn CR LF into LF and end at
// a Ctrl-Z); a large file is mapped, as on the other hosts.
#ifdef _WIN32

#include <io.h>

#include <cstdlib>

#include "platform/input_block.h"
#include "platform/input_bytes.h"
#include "platform/windows_host.h"

namespace {

// One ReadFile asks for at most this much.
constexpr std::size_t kMostPerRead = std::size_t{1} << 30;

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
    return input_block::HoldMapping(mapping, expected, into);
  }

  // A pipe whose writer has gone ends with ERROR_BROKEN_PIPE: the end, as
  // any other failure is.
  return input_block::ReadToEnd(expected, into, [handle](char* at, std::size_t room) -> long long {
    DWORD got = 0;
    if (!ReadFile(handle, at, static_cast<DWORD>(room < kMostPerRead ? room : kMostPerRead), &got, nullptr)) return 0;
    return got;
  });
}

void ReleaseInputBytes(InputBytes& bytes) {
  if (bytes.mapping != nullptr) UnmapViewOfFile(bytes.mapping);
  std::free(bytes.block);
  bytes = InputBytes{};
}

#endif
