// Files on POSIX hosts and in the page's WebAssembly sandbox (WASI): both
// build this file. The program's own path and where a link leads are
// host_files_posix.cc's and host_files_wasi.cc's; Windows has
// host_files_windows.cc.

#include "platform/host_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/name_chars.h"
#include "platform/posix_wasi_host.h"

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

std::FILE* OpenHostFile(const char* name, const char* mode) { return std::fopen(HostPath(name).c_str(), mode); }

HostResult<std::FILE*> OpenHostOutput(const char* name) {
  errno = 0;
  std::FILE* stream = OpenHostFile(name, "wb");
  if (stream == nullptr) return {nullptr, HostError::Errno(errno != 0 ? errno : EIO)};
  return {stream, {}};
}

std::string SystemReason(int error) { return std::strerror(error); }

bool IsNoSuchFile(int error) { return error == ENOENT; }

std::string NameAsSystemTakesIt(std::string_view name) { return std::string(name); }

bool QuotesRanOn(std::string_view) { return false; }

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

StreamKind KindOfStream(std::FILE* stream, const std::string& path) {
  struct stat open, named;
  if (fstat(fileno(stream), &open) != 0 || !S_ISREG(open.st_mode)) return StreamKind::kOther;
  if (lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) && IdentityFrom(named) == IdentityFrom(open))
    return StreamKind::kNamedFile;
  return StreamKind::kFileThroughLink;
}

bool EmptyStream(std::FILE* stream) { return std::fflush(stream) == 0 && ftruncate(fileno(stream), 0) == 0; }

bool FileExists(const char* name) {
  struct stat info;
  return StatOf(name, info);
}


void WriteText(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }
