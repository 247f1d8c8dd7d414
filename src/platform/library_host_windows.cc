// What the library needs of Windows: binary streams, and names in UTF-16 at
// the system (the catalog is opened by its name, as the program's files
// are).

#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "platform/library_host.h"
#include "platform/windows_host.h"

namespace zelk::detail {

void UseBinaryMode(std::FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

std::wstring WideName(std::string_view name) {
  if (name.empty()) return std::wstring();
  const int length = static_cast<int>(name.size());
  const int count = MultiByteToWideChar(CP_UTF8, 0, name.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, name.data(), length, wide.data(), count);
  return wide;
}

std::string Utf8Name(std::wstring_view name) {
  if (name.empty()) return std::string();
  const int length = static_cast<int>(name.size());
  const int count = WideCharToMultiByte(CP_UTF8, 0, name.data(), length, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(count), '\0');
  WideCharToMultiByte(CP_UTF8, 0, name.data(), length, utf8.data(), count, nullptr, nullptr);
  return utf8;
}

HostError RuntimeFailure(int otherwise) {
  return HostError{errno != 0 ? errno : otherwise, static_cast<uint32_t>(_doserrno), false};
}

int SystemError(DWORD code) {
  if (code == 0) return EIO;
  return HostError::System(code).value();
}

}  // namespace zelk::detail
