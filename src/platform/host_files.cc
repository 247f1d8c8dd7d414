/*
 * Maps the program's names to the host's and answers questions about the files behind them.
 * Functions that take a name pass it through HostPath first, then ask stat() or std::filesystem,
 * depending on the build. Host errors are not thrown but come back as false or an empty string, so
 * "no" and "cannot tell" look alike.
 */
#include "platform/host_files.h"

#ifdef __wasi__
#include <sys/stat.h>
#else
#include <filesystem>
#include <system_error>
#endif

#include "platform/name_chars.h"

std::string HostPath(std::string_view name) {
  std::string path(name);
  const bool doubleByte = UsesDoubleByteScan(name);
  for (std::size_t i = 0; i < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    // In Shift-JIS the bytes 83 5C are one character whose second byte equals a backslash;
    // changing it would name another file.
    if (doubleByte && IsDoubleByteLead(c)) {
      ++i;  // the second byte is part of the character
    } else if (c == '\\') {
      path[i] = '/';
    }
  }
  return path;
}

std::FILE* OpenHostFile(const char* name, const char* mode) { return std::fopen(HostPath(name).c_str(), mode); }

#ifdef __wasi__
// The WebAssembly build (web/): its C++ library has no std::filesystem, and
// the host is a sandbox with preopened directories, no links and no /proc.
// The same questions are asked through stat().

bool IsSameFile(const char* first, const char* second) {
  struct stat a, b;
  if (stat(HostPath(first).c_str(), &a) != 0 || stat(HostPath(second).c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string OwnExecutablePath() { return std::string(); }

std::string LinkTarget(const char*) { return std::string(); }

bool FileExists(const char* name) {
  struct stat info;
  return stat(HostPath(name).c_str(), &info) == 0;
}

#else

bool IsSameFile(const char* first, const char* second) {
  std::error_code error;
  const bool same = std::filesystem::equivalent(HostPath(first), HostPath(second), error);
  return !error && same;
}

std::string OwnExecutablePath() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::string();
  return path.string();
}

std::string LinkTarget(const char* name) {
  std::error_code error;
  const std::string path = HostPath(name);
  // is_symlink looks at the link itself; canonical then follows it and fails when the target is
  // missing, so a dangling link gives an empty string.
  if (!std::filesystem::is_symlink(path, error) || error) return std::string();
  std::filesystem::path target = std::filesystem::canonical(path, error);
  return error ? std::string() : target.string();
}

bool FileExists(const char* name) {
  std::error_code error;
  return std::filesystem::exists(HostPath(name), error) && !error;
}

#endif  // __wasi__

// Seeking by 0 from the current place moves nothing, but fails on a pipe.
bool IsSeekable(std::FILE* stream) { return std::fseek(stream, 0, SEEK_CUR) == 0; }
