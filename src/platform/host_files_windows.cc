// Files, the command line and the standard streams on Windows.
//
// Names reach the system through its wide-character interfaces only: a name
// is UTF-8 inside the program and becomes UTF-16 here, when it is opened or
// asked about, so that a name in any script works whatever the active code
// page. Windows takes "\\" and "/" alike and knows drive prefixes ("C:",
// "C:name") and network names ("\\\\server\\share\\..."), so names are
// handed over as composed.

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/host_files.h"
#include "platform/windows_host.h"

namespace {

DWORD AttributesOf(const char* name) { return GetFileAttributesW(WideName(name).c_str()); }

// A name in the device namespace ("\\\\.\\...", named pipes among them).
bool InDeviceNamespace(const char* name) {
  return std::strncmp(name, "\\\\.\\", 4) == 0 || std::strncmp(name, "//./", 4) == 0;
}

// What the system knows of an existing file, from a handle opened only to
// ask (no access asked for, any sharing allowed, a directory too): its type
// (disk file, character device, pipe), and for a file on a disk its volume,
// index and attributes. Names in the device namespace are never opened:
// opening a pipe would connect to it.
bool QueryFile(const char* name, BY_HANDLE_FILE_INFORMATION& info, DWORD& type) {
  if (InDeviceNamespace(name)) return false;
  HANDLE handle = CreateFileW(WideName(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  type = GetFileType(handle);
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  return known || type != FILE_TYPE_DISK;
}

}  // namespace

std::string HostPath(std::string_view name) { return std::string(name); }

std::FILE* OpenHostFile(const char* name, const char* mode) {
  return _wfopen(WideName(name).c_str(), WideName(mode).c_str());
}

HostResult<std::FILE*> OpenHostOutput(const char* name) {
  errno = 0;
  _doserrno = 0;
  std::FILE* stream = OpenHostFile(name, "wb");
  if (stream == nullptr) return {nullptr, RuntimeFailure(EIO)};
  return {stream, {}};
}

namespace {

// The system's code for an errno value that has one, for its text; 0 for
// the others, which keep the C runtime's.
DWORD CodeOfErrno(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case EACCES: return ERROR_ACCESS_DENIED;
    case ENOSPC: return ERROR_DISK_FULL;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOTDIR: return ERROR_DIRECTORY;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    default: return 0;
  }
}

}  // namespace

// Windows' own words, as its own commands and Explorer say them to this
// user: in the user's language where Windows has the text in it, else in
// English (language 0 asks for exactly that order), without the final
// period and line end, so that they read as the other reasons do.
std::string SystemReason(int error) {
  const DWORD code =
      error >= kSystemErrorBase ? static_cast<DWORD>(error - kSystemErrorBase) : CodeOfErrno(error);
  if (code != 0) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    if (length != 0 && text != nullptr) {
      std::wstring_view words(text, length);
      while (!words.empty() && (words.back() == L'\r' || words.back() == L'\n' || words.back() == L' ' ||
                                words.back() == L'.'))
        words.remove_suffix(1);
      std::string reason = Utf8Name(words);
      LocalFree(text);
      if (!reason.empty()) return reason;
    } else if (text != nullptr) {
      LocalFree(text);
    }
    if (error >= kSystemErrorBase) return "system error " + std::to_string(code);
  }
  return std::strerror(error);
}

bool IsNoSuchFile(int error) {
  return error == ENOENT || error == SystemError(ERROR_FILE_NOT_FOUND) || error == SystemError(ERROR_PATH_NOT_FOUND);
}

namespace {

bool IsPartSeparatorOrDrive(char c) { return c == '\\' || c == '/' || c == ':'; }

}  // namespace

std::string NameAsSystemTakesIt(std::string_view name) {
  std::size_t start = name.size();
  while (start > 0 && !IsPartSeparatorOrDrive(name[start - 1])) --start;
  const std::string_view last = name.substr(start);
  if (last.find_first_not_of(". ") == std::string_view::npos) return std::string(name);  // ".", "..", or only dots
  std::size_t end = name.size();
  bool dot = false;
  while (name[end - 1] == ' ' || name[end - 1] == '.') dot |= name[--end] == '.';
  std::string taken(name.substr(0, end));
  // "song." says "song, no extension": it stays so.
  if (dot && name.substr(start, end - start).find('.') == std::string_view::npos) taken += '.';
  return taken;
}

bool QuotesRanOn(std::string_view argument) {
  const std::size_t quote = argument.find('"');
  return quote != std::string_view::npos && argument.find_first_of(" \t", quote) != std::string_view::npos;
}

bool IsDirectory(const char* name) {
  const DWORD attributes = AttributesOf(name);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsRegularFile(const char* name) {
  BY_HANDLE_FILE_INFORMATION info;
  DWORD type = FILE_TYPE_UNKNOWN;
  return QueryFile(name, info, type) && type == FILE_TYPE_DISK &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// NUL, CON, COM1 and the like, and what the device namespace names.
bool IsOtherFile(const char* name) {
  if (InDeviceNamespace(name)) return FileExists(name);
  BY_HANDLE_FILE_INFORMATION info;
  DWORD type = FILE_TYPE_UNKNOWN;
  return QueryFile(name, info, type) && type != FILE_TYPE_DISK;
}

StreamKind KindOfStream(std::FILE* stream, const std::string&) {
  // Windows opens a link's target as the program names it; the file opened
  // is the one that name stands for.
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  return GetFileType(handle) == FILE_TYPE_DISK ? StreamKind::kNamedFile : StreamKind::kOther;
}

bool EmptyStream(std::FILE* stream) { return std::fflush(stream) == 0 && _chsize_s(_fileno(stream), 0) == 0; }

bool FileExists(const char* name) { return AttributesOf(name) != INVALID_FILE_ATTRIBUTES; }

std::string OwnExecutablePath() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD size = static_cast<DWORD>(path.size());
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), size);
    if (length == 0) return std::string();
    if (length < size) return Utf8Name(std::wstring_view(path.data(), length));
    if (size >= 32768) return std::string();  // longer than any name the system allows
    path.resize(path.size() * 2);
  }
}

// The catalog is looked for beside the program itself (OwnExecutablePath);
// links are not followed.
std::string LinkTarget(const char*) { return std::string(); }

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
