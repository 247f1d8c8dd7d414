// The whole input in memory on Windows. The bytes are read from the stream's
// system handle, past the C runtime, so that nothing of them is translated
// (standard input is in text mode, which would turn CR LF into LF and end at
// a Ctrl-Z); a large file is copied too, as on the other hosts.

#include <io.h>

#include <cstdlib>

#include "platform/input_block.h"
#include "platform/input_bytes.h"
#include "platform/windows_host.h"

// Large pages on Windows need a privilege that programs are rarely given,
// and memory taken with it is never paged out: the block keeps the usual
// pages.
void input_block::AdviseLargePages(char*, std::size_t) {}

LoadEnd LoadInputBytes(std::FILE* stream, InputBytes& into, int& readError, const std::function<bool()>& stopped) {
  into = InputBytes{};
  const intptr_t os = _get_osfhandle(_fileno(stream));
  HANDLE handle = reinterpret_cast<HANDLE>(os);
  if (os == -1 || os == -2 || handle == nullptr) return LoadEnd::kWhole;  // no stream behind it: no bytes
  LARGE_INTEGER size{};
  const bool regular = GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &size) && size.QuadPart > 0;
  const std::size_t expected = regular ? static_cast<std::size_t>(size.QuadPart) : 0;

  // A pipe whose writer has gone ends with ERROR_BROKEN_PIPE: its end.
  return input_block::ReadToEnd(expected, into, readError, stopped,
                                [handle](char* at, std::size_t room, int& error) -> long long {
                                  DWORD got = 0;
                                  if (ReadFile(handle, at, static_cast<DWORD>(room), &got, nullptr)) return got;
                                  const DWORD why = GetLastError();
                                  if (why != ERROR_BROKEN_PIPE && why != ERROR_HANDLE_EOF) error = EIO;
                                  return 0;
                                });
}

void ReleaseInputBytes(InputBytes& bytes) {
  std::free(bytes.block);
  bytes = InputBytes{};
}
