#include "platform/library_host.h"

#include <cstdlib>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <string>

#include "platform/windows_host.h"
#endif

namespace zelk::detail {

#ifdef _WIN32

std::FILE* OpenForReading(const char* path) {
  const int length = static_cast<int>(std::char_traits<char>::length(path));
  const int count = MultiByteToWideChar(CP_UTF8, 0, path, length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path, length, wide.data(), count);
  return _wfopen(wide.c_str(), L"rb");
}

void UseBinaryMode(std::FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

#else

std::FILE* OpenForReading(const char* path) { return std::fopen(path, "rb"); }

void UseBinaryMode(std::FILE*) {}

#endif

namespace {
UnwindlessEnd unwindlessEnd = nullptr;
const void* unwindlessContext = nullptr;
}  // namespace

void SetUnwindlessEnd(UnwindlessEnd end, const void* context) {
  unwindlessEnd = end;
  unwindlessContext = context;
}

void EndWithoutUnwinding(const zelk::Result& result) {
  if (unwindlessEnd != nullptr) unwindlessEnd(result, unwindlessContext);
  std::abort();
}

}  // namespace zelk::detail
