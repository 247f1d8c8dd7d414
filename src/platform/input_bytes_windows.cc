// An input's bytes on Windows. The bytes are read from the stream's system
// handle, past the C runtime, so that nothing of them is translated
// (standard input is in text mode, which would turn CR LF into LF and end at
// a Ctrl-Z); a large file is copied too, as on the other hosts.

#include <io.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/input_block.h"
#include "platform/input_bytes.h"
#include "platform/windows_host.h"

namespace zelk::detail {

bool IsDeviceName(std::string_view path) {
  std::size_t start = path.size();
  while (start > 0 && path[start - 1] != '\\' && path[start - 1] != '/' && path[start - 1] != ':') --start;
  const std::size_t dot = path.find('.', start);
  std::string base(path.substr(start, dot == std::string_view::npos ? dot : dot - start));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (base == device) return true;
  if (base.size() < 4 || (base.compare(0, 3, "COM") != 0 && base.compare(0, 3, "LPT") != 0)) return false;
  const std::string_view digit = std::string_view(base).substr(3);
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
         digit == "\xC2\xB3";
}

namespace {

bool IsFolder(const std::wstring& wide) {
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

HostResult<std::FILE*> OpenInput(const char* path, InputKind kind) {
  const std::wstring wide = WideName(path);
  // A device (NUL, CON, a serial port) or a folder is no regular file; it is
  // not opened.
  if (kind == InputKind::kRegularFile && (IsDeviceName(path) || IsFolder(wide))) return {nullptr, HostError::NotRegular()};
  errno = 0;
  _doserrno = 0;
  HostResult<std::FILE*> opened;
  opened.value = _wfopen(wide.c_str(), L"rb");
  if (opened.value == nullptr) {
    opened.error = RuntimeFailure(ENOENT);
    // Windows refuses to open a directory as a file ("Access is denied"); it
    // is named as what it is.
    if (IsFolder(wide)) opened.error = HostError::Errno(EISDIR);
    return opened;
  }
  if (kind == InputKind::kRegularFile &&
      GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(opened.value)))) != FILE_TYPE_DISK) {
    std::fclose(opened.value);
    return {nullptr, HostError::NotRegular()};
  }
  return opened;
}

HostError ReadRegularFile(const char* path, std::size_t most, FileBlock& block, std::size_t& size) {
  const HostResult<std::FILE*> opened = OpenInput(path, InputKind::kRegularFile);
  if (opened.failed()) return opened.error;
  std::FILE* file = opened.value;
  // The block is the stream's only buffer.
  std::setvbuf(file, nullptr, _IONBF, 0);
  const long long length = _filelengthi64(_fileno(file));
  const auto bytes = static_cast<unsigned long long>(length > 0 ? length : 0);
  const std::size_t wanted = bytes < most ? static_cast<std::size_t>(bytes) : most;
  block.reset(static_cast<char*>(std::malloc(wanted != 0 ? wanted : 1)));
  if (!block) {
    std::fclose(file);
    return HostError::Errno(ENOMEM);
  }
  size = std::fread(block.get(), 1, wanted, file);
  std::fclose(file);
  return {};
}

// Large pages on Windows need a privilege that programs are rarely given,
// and memory taken with it is never paged out: the block keeps the usual
// pages.
void input_block::AdviseLargePages(char*, std::size_t) {}

HostResult<LoadEnd> LoadInputBytes(std::FILE* stream, InputBytes& into, const std::function<bool()>& stopped) {
  into = InputBytes{};
  const intptr_t os = _get_osfhandle(_fileno(stream));
  HANDLE handle = reinterpret_cast<HANDLE>(os);
  if (os == -1 || os == -2 || handle == nullptr) return {LoadEnd::kWhole, {}};  // no stream behind it: no bytes
  LARGE_INTEGER size{};
  const bool regular = GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &size);
  const std::size_t expected = regular && size.QuadPart > 0 ? static_cast<std::size_t>(size.QuadPart) : 0;

  // A pipe whose writer has gone ends with ERROR_BROKEN_PIPE: its end.
  return input_block::ReadToEnd(expected, regular, into, stopped,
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

}  // namespace zelk::detail
