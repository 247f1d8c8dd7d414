// A score's file on POSIX hosts: what they do that the page's WASI sandbox
// cannot (score_files_wasi.cc): the process number, the unnamed file, the
// permissions kept. What both do is in score_files_posix_wasi.cc; Windows
// has score_files_windows.cc.

#include "platform/score_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix_wasi_host.h"

int ProcessNumber() { return static_cast<int>(getpid()); }

int OpenUnnamedFile([[maybe_unused]] const std::string& directory) {
#ifdef O_TMPFILE
  // A file system without unnamed files says so, and a named one is made;
  // so is it where /proc, through which the file gets its name, is missing.
  if (access("/proc/self/fd", F_OK) == 0)
    return open(directory.empty() ? "." : directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#endif
  return -1;
}

void KeepModeOf(const std::string& path, int fd) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  // Its owner and group first, where this process may give them (root
  // may give any; a user, a group of its own): a change of owner clears
  // the set-ID bits that the mode then gives back. Where it may not, the
  // score stays the user's own.
  const bool owned = fchown(fd, info.st_uid, info.st_gid) == 0 || fchown(fd, static_cast<uid_t>(-1), info.st_gid) == 0;
  static_cast<void>(owned);
  fchmod(fd, static_cast<mode_t>(info.st_mode & 07777));
}

HostResult<bool> NameUnnamed(PendingScore& score) {
  const std::string self = "/proc/self/fd/" + std::to_string(fileno(score.stream));
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, score.path.c_str(), AT_SYMLINK_FOLLOW) == 0) return {true, {}};
  if (errno != EEXIST || !score.standing.known) {
    // Taken meanwhile where nothing stood: never replaced.
    return {false, HostError::Errno(errno != 0 ? errno : EIO)};
  }
  // A score stands there: the new one keeps its permissions, and replaces it
  // (CommitScore, once it is sure that it is the one that stood there).
  KeepModeOf(score.path, fileno(score.stream));
  const std::string directory = DirectoryPart(score.path);
  const std::string name = score.path.substr(directory.size());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = TemporaryPath(directory, name);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      score.temporaryPath = std::move(candidate);  // no allocation: the name is never lost
      return {false, {}};
    }
    if (errno != EEXIST) break;
  }
  return {false, HostError::Errno(errno != 0 ? errno : EEXIST)};
}
