// Names and paths on POSIX hosts: what the page's WASI sandbox cannot tell
// (host_paths_wasi.cc). What both do is in host_paths_posix_wasi.cc.

#include "platform/host_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/posix_wasi_host.h"

std::string OwnExecutablePath() {
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path);
  // readlink cuts a long path silently and adds no terminating zero, so a length that fills the
  // buffer may be a cut path and counts as failure.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return std::string();
  return std::string(path, static_cast<std::size_t>(length));
}

std::string LinkTarget(const char* name) { return ResolvedLink(HostPath(name)); }

std::string ResolvedLink(const std::string& path) {
  struct stat info;
  // lstat looks at the link itself; stat would follow it and never report one.
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return std::string();
  char* target = realpath(path.c_str(), nullptr);
  if (target == nullptr) return std::string();
  std::string resolved(target);
  std::free(target);
  return resolved;
}

std::string LinkedFile(const std::string& path) {
  struct stat target;
  // stat follows links, so one to a device or to nothing ends here; a plain regular file passes
  // and gets its empty result from ResolvedLink.
  if (stat(path.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) return std::string();
  return ResolvedLink(path);
}
