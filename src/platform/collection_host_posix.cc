// The host side of a collection run on POSIX hosts: what they do that the
// page's WASI sandbox cannot (collection_host_wasi.cc). What both do is in
// collection_host_posix_wasi.cc; Windows has collection_host_windows.cc.

#include "platform/collection_host.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <thread>

#include "platform/posix_wasi_host.h"

int ProcessNumber() {
  static const int number = static_cast<int>(getpid());
  return number;
}

int OpenUnnamedFile([[maybe_unused]] const std::string& directory) {
#ifdef O_TMPFILE
  // A file system without unnamed files says so, and a named one is made;
  // so is it where /proc, through which the file gets its name, is missing.
  static const bool canName = access("/proc/self/fd", F_OK) == 0;
  if (canName) return open(directory.empty() ? "." : directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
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

bool NameUnnamed(PendingScore& score, bool& inPlace, int& error) {
  const std::string self = "/proc/self/fd/" + std::to_string(fileno(score.stream));
  inPlace = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, score.path.c_str(), AT_SYMLINK_FOLLOW) == 0;
  if (inPlace) return true;
  if (errno != EEXIST || !score.standing.known) {
    // Taken meanwhile where nothing stood: never replaced.
    error = errno;
    return false;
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
      return true;
    }
    if (errno != EEXIST) break;
  }
  error = errno != 0 ? errno : EEXIST;
  return false;
}

std::string LinkedFile(const std::string& path) {
  struct stat target;
  if (stat(path.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) return std::string();
  return ResolvedLink(path);
}

unsigned JobsTheOpenFilesAllow(unsigned perJob) {
  constexpr rlim_t kOwn = 16;
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1;
  if (limit.rlim_cur != limit.rlim_max) {
    struct rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY) return UINT_MAX;
  if (limit.rlim_cur <= kOwn + perJob) return 1;
  const rlim_t jobs = (limit.rlim_cur - kOwn) / (perJob > 0 ? perJob : 1);
  return jobs > UINT_MAX ? UINT_MAX : static_cast<unsigned>(jobs);
}

unsigned UsableProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? hardware : 1;
}

namespace {

// Set by the handler, read by every thread: a lock-free atomic is both
// safe in a signal handler and free of data races between threads.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int signal) {
  interrupted.store(true);
  // The next one ends the process, as it would without this handler; but
  // a reader of standard error that went away stays gone, and writing to it
  // only fails from here on.
  std::signal(signal, signal == SIGPIPE ? SIG_IGN : SIG_DFL);
}

}  // namespace

void CatchInterrupts() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(signal, &action, nullptr);
  std::signal(SIGXFSZ, SIG_IGN);
}

bool InterruptRequested() { return interrupted.load(); }

int TerminalColumns() {
  struct winsize size;
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}
