// A score's file on POSIX hosts and in the page's WebAssembly sandbox
// (WASI): both build this file. The process number, the unnamed file and
// the permissions kept differ, and are in score_files_posix.cc and
// score_files_wasi.cc; Windows has score_files_windows.cc.

#include "platform/score_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/input_bytes.h"
#include "platform/posix_wasi_host.h"

std::FILE* OpenHostFile(const char* name, const char* mode) { return std::fopen(HostPath(name).c_str(), mode); }

HostResult<std::FILE*> OpenHostOutput(const char* name) {
  errno = 0;
  std::FILE* stream = OpenHostFile(name, "wb");
  if (stream == nullptr) return {nullptr, HostError::Errno(errno != 0 ? errno : EIO)};
  return {stream, {}};
}

StreamKind KindOfStream(std::FILE* stream, const std::string& path) {
  struct stat open, named;
  if (fstat(fileno(stream), &open) != 0 || !S_ISREG(open.st_mode)) return StreamKind::kOther;
  if (lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) && IdentityFrom(named) == IdentityFrom(open))
    return StreamKind::kNamedFile;
  return StreamKind::kFileThroughLink;
}

bool EmptyStream(std::FILE* stream) { return std::fflush(stream) == 0 && ftruncate(fileno(stream), 0) == 0; }

HostResult<ScoreSlot> ScoreSlotAt(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return {ScoreSlot::kFree, {}};
  if (!S_ISREG(info.st_mode)) return {ScoreSlot::kOther, {}};
  if (access(path.c_str(), W_OK) == 0) return {ScoreSlot::kWritableFile, {}};
  return {ScoreSlot::kReadOnlyFile, HostError::Errno(errno == EROFS ? EROFS : EACCES)};
}

bool ReadFilePart(const std::string& path, uint64_t offset, std::size_t count, std::string& bytes) {
  bytes.clear();
  const HostResult<std::FILE*> opened = zelk::detail::OpenInput(path.c_str(), zelk::detail::InputKind::kRegularFile);
  if (opened.failed()) return false;
  const int fd = fileno(opened.value);
  bool read = true;
  bytes.resize(count);
  std::size_t got = 0;
  while (read && got < count) {
    const ssize_t n = pread(fd, bytes.data() + got, count - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      read = n == 0;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  std::fclose(opened.value);
  bytes.resize(read ? got : 0);
  return read;
}

HostError MakeDirectories(const std::string& path) {
  struct stat info;
  if (path.empty() || (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) return {};
  // The parent first; "a/b/" and "a//b" name the same directories as "a/b".
  const std::size_t end = LastNonSeparator(path);
  if (end == std::string::npos) return {};  // "/"
  const std::size_t slash = LastSeparator(path, end);
  if (slash != std::string::npos && slash > 0)
    if (const HostError above = MakeDirectories(path.substr(0, slash)); above.failed()) return above;
  if (mkdir(path.c_str(), 0777) == 0) return {};
  const int made = errno;
  // Made meanwhile by another thread (or another run): as good.
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return {};
  return HostError::Errno(made == EEXIST ? ENOTDIR : made);
}

namespace {

std::atomic<unsigned> temporaryCount{0};

}  // namespace

std::string TemporaryPath(const std::string& directory, const std::string& name) {
  return directory + TemporaryName(name, static_cast<unsigned long>(ProcessNumber()), temporaryCount.fetch_add(1));
}

HostError BeginScore(const std::string& path, PendingScore& score) {
  score = PendingScore{};
  score.path = path;
  const std::string directory = DirectoryPart(path);
  const std::string name = path.substr(directory.size());
  int fd = OpenUnnamedFile(directory);
  score.unnamed = fd >= 0;
  // O_EXCL: a name that exists (left by a machine that stopped, or made by
  // another program) is never opened; the next number is tried.
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    score.temporaryPath = TemporaryPath(directory, name);
    fd = open(score.temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int why = errno != 0 ? errno : EIO;
    score.temporaryPath.clear();
    return HostError::Errno(why);
  }
  // A score that replaces another keeps its permissions. (An unnamed file
  // learns of the other only when it is linked: NameUnnamed.)
  if (!score.unnamed) KeepModeOf(path, fd);
  score.stream = fdopen(fd, "wb");
  if (score.stream == nullptr) {
    const int why = errno;
    close(fd);
    if (!score.temporaryPath.empty()) unlink(score.temporaryPath.c_str());
    score.temporaryPath.clear();
    return HostError::Errno(why);
  }
  // The conversion hands the score over in large pieces: a buffer of the
  // stream's own would only split each into two writes.
  std::setvbuf(score.stream, nullptr, _IONBF, 0);
  return {};
}

bool NamesFoldCase(const std::string& directory) {
  std::string existing = directory;
  struct stat info;
  while (!existing.empty() && !(stat(existing.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
    const std::size_t end = LastNonSeparator(existing);
    const std::size_t slash = end == std::string::npos ? std::string::npos : LastSeparator(existing, end);
    existing = slash == std::string::npos ? std::string() : existing.substr(0, slash + 1);
  }
  const std::string prefix =
      existing.empty() || IsDirectorySeparator(existing.back()) ? existing : existing + kDirectorySeparator;
  const std::string lower =
      ".zelk." + std::to_string(ProcessNumber()) + "-" + std::to_string(temporaryCount.fetch_add(1)) + ".case";
  std::string upper = lower;
  for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  const int fd = open((prefix + lower).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  const bool folds = stat((prefix + upper).c_str(), &info) == 0;
  unlink((prefix + lower).c_str());
  return folds;
}

namespace {

// Renames `from` to `to` only where nothing stands at `to`: false with
// errno EEXIST where something does. Without a rename that cannot replace
// (a file system that has none), a link that cannot either; without links
// (FAT), a look at the name just before the rename.
bool RenameExclusively(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP) return false;
#endif
  if (link(from, to) == 0) {
    unlink(from);
    return true;
  }
  if (errno == EEXIST) return false;
  struct stat info;
  if (lstat(to, &info) == 0) {
    errno = EEXIST;
    return false;
  }
  return rename(from, to) == 0;
}

bool PutInPlace(PendingScore& score) {
  if (!score.standing.known) return RenameExclusively(score.temporaryPath.c_str(), score.path.c_str());
  // The file it replaces is still the one that stood there.
  if (IdentityOf(score.path) != score.standing) {
    errno = EEXIST;
    return false;
  }
  return rename(score.temporaryPath.c_str(), score.path.c_str()) == 0;
}

}  // namespace

HostError CommitScore(PendingScore& score, bool durable, const FileTime* dated) {
  errno = 0;
  bool written = std::ferror(score.stream) == 0;
  if (dated != nullptr && written) {
    // After the last byte is written, or that write would date it anew.
    const struct timespec times[2] = {{0, UTIME_OMIT},
                                      {static_cast<time_t>(dated->seconds), static_cast<long>(dated->nanoseconds)}};
    written = std::fflush(score.stream) == 0 && futimens(fileno(score.stream), times) == 0;
  }
  if (durable && written) written = std::fflush(score.stream) == 0 && fsync(fileno(score.stream)) == 0;
  int failure = written ? 0 : (errno != 0 ? errno : EIO);
  bool inPlace = false;  // linked to the score's own name: no rename
  // Not named, the unnamed file goes with its close.
  if (failure == 0 && score.unnamed) {
    const HostResult<bool> named = NameUnnamed(score);
    inPlace = named.value;
    failure = named.error.value();
  }
  errno = 0;
  if (std::fclose(score.stream) != 0 && failure == 0) failure = errno != 0 ? errno : EIO;
  score.stream = nullptr;
  if (failure == 0 && !inPlace && !PutInPlace(score)) failure = errno != 0 ? errno : EIO;
  if (failure != 0) {
    if (!score.temporaryPath.empty()) unlink(score.temporaryPath.c_str());
    // A score linked in place whose close then failed: what stands there
    // may lack bytes, and is taken away.
    if (inPlace) unlink(score.path.c_str());
  }
  // Gone either way: nothing is left for DiscardScore to remove.
  score.temporaryPath.clear();
  return HostError::Errno(failure);
}

void DiscardScore(PendingScore& score) {
  if (score.stream != nullptr) std::fclose(score.stream);
  score.stream = nullptr;
  if (!score.temporaryPath.empty()) unlink(score.temporaryPath.c_str());
  score.temporaryPath.clear();
}
