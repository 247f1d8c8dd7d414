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

#include <shellapi.h>  // after <windows.h>, on which it builds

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

std::FILE* OpenHostInput(const char* name, int& error) {
  errno = 0;
  std::FILE* stream = OpenHostFile(name, "rb");
  if (stream != nullptr) return stream;
  // Windows refuses to open a directory as a file ("Permission denied"); it
  // is named as what it is.
  error = IsDirectory(name) ? EISDIR : errno != 0 ? errno : ENOENT;
  return nullptr;
}

const char* SystemReason(int error) { return std::strerror(error); }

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

namespace {

// A Windows name never holds a double quote, but the C runtime's rules for
// the command line read the \" that ends a quoted folder ("out dir\", as
// Explorer's "Copy as path" and completion write it) as a quote character
// inside the quotes: an argument that ends in one is the folder the user
// meant, with its final backslash.
std::string FolderMeant(std::string argument) {
  if (!argument.empty() && argument.back() == '"') argument.back() = '\\';
  return argument;
}

}  // namespace

void HoldStandardDescriptors() {}

void IgnoreFileSizeSignal() {}

void UseHostArguments(int& argc, char**& argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return;
  // For the whole run, as the argument vector is.
  static std::vector<std::string> texts;
  static std::vector<char*> vector;
  texts.clear();
  for (int i = 0; i < count; ++i) texts.push_back(i == 0 ? Utf8Name(wide[i]) : FolderMeant(Utf8Name(wide[i])));
  LocalFree(wide);
  vector.clear();
  for (std::string& text : texts) vector.push_back(text.data());
  vector.push_back(nullptr);
  argc = count;
  argv = vector.data();
}

void UseBinaryMode(std::FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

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
