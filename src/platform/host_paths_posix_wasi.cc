// Names and paths on POSIX hosts and in the page's WebAssembly sandbox
// (WASI): both build this file. The program's own path and where a link
// leads are host_paths_posix.cc's and host_paths_wasi.cc's; Windows has
// host_paths_windows.cc.

#include "platform/host_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/name_chars.h"
#include "platform/posix_wasi_host.h"

extern const char kDirectorySeparator = '/';

bool IsDirectorySeparator(char c) { return c == '/'; }

std::string HostPath(std::string_view name) {
  std::string path(name);
  const bool doubleByte = UsesDoubleByteScan(name);
  for (std::size_t i = 0; i < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (doubleByte && IsDoubleByteLead(c)) {
      ++i;  // the second byte is part of the character
    } else if (c == '\\') {
      path[i] = '/';
    }
  }
  return path;
}

std::string NameAsSystemTakesIt(std::string_view name) { return std::string(name); }

// The file questions go through stat(), which both builds have: the program
// and the WebAssembly build of the page (web/), whose C++ library has no
// std::filesystem.
namespace {

bool StatOf(const char* name, struct stat& info) { return stat(HostPath(name).c_str(), &info) == 0; }

}  // namespace

bool IsDirectory(const char* name) {
  struct stat info;
  return StatOf(name, info) && S_ISDIR(info.st_mode);
}

bool IsRegularFile(const char* name) {
  struct stat info;
  return StatOf(name, info) && S_ISREG(info.st_mode);
}

bool IsOtherFile(const char* name) {
  struct stat info;
  return StatOf(name, info) && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

bool FileExists(const char* name) {
  struct stat info;
  return StatOf(name, info);
}

FileIdentity IdentityOf(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return FileIdentity{};
  return IdentityFrom(info);
}
