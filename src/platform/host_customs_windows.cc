// The command line's customs on Windows: the quotes that ran on, and text
// written to a console in UTF-16.

#include <io.h>

#include <string>

#include "platform/host_customs.h"
#include "platform/windows_host.h"

bool QuotesRanOn(std::string_view argument) {
  const std::size_t quote = argument.find('"');
  return quote != std::string_view::npos && argument.find_first_of(" \t", quote) != std::string_view::npos;
}

void WriteText(std::FILE* stream, std::string_view text) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_CHAR || !GetConsoleMode(handle, &mode)) {
    std::fwrite(text.data(), 1, text.size(), stream);
    return;
  }
  std::fflush(stream);  // what went before through the stream comes first
  std::wstring wide;
  for (wchar_t c : WideName(text)) {
    if (c == L'\n') wide += L'\r';
    wide += c;
  }
  DWORD written = 0;
  WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}
