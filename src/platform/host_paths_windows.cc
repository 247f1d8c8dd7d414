// Names and paths on Windows.
//
// Names reach the system through its wide-character interfaces only: a name
// is UTF-8 inside the program and becomes UTF-16 here, when it is opened or
// asked about, so that a name in any script works whatever the active code
// page. Windows takes "\\" and "/" alike and knows drive prefixes ("C:",
// "C:name") and network names ("\\\\server\\share\\..."), so names are
// handed over as composed.

#include <cstring>
#include <vector>

#include "platform/host_paths.h"
#include "platform/windows_host.h"

extern const char kDirectorySeparator = '\\';

bool IsDirectorySeparator(char c) { return c == '\\' || c == '/'; }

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

// The C runtime's stat() gives every file the inode number 0; the system
// tells a file by its volume's serial number and its index on the volume.
FileIdentity IdentityOf(const std::string& path) {
  HANDLE h = CreateFileW(WideName(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return FileIdentity{};
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!known) return FileIdentity{};
  return FileIdentity{true, info.dwVolumeSerialNumber, SizeFrom(info.nFileIndexHigh, info.nFileIndexLow)};
}

std::string LinkedFile(const std::string&) { return std::string(); }
