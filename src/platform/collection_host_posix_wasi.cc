// The host side of a collection run that POSIX hosts and the page's
// WebAssembly sandbox (WASI) share: both build this file. What a score's
// file keeps of the one it replaces differs, and is in
// collection_host_posix.cc and collection_host_wasi.cc; Windows has collection_host_windows.cc.

#include "platform/collection_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/posix_wasi_host.h"

extern const char kDirectorySeparator = '/';

bool IsDirectorySeparator(char c) { return c == '/'; }

namespace {

FileTime ModifiedOf(const struct stat& info) {
#if defined(__APPLE__)
  const struct timespec& t = info.st_mtimespec;
#else
  const struct timespec& t = info.st_mtim;
#endif
  return FileTime{static_cast<int64_t>(t.tv_sec), static_cast<uint32_t>(t.tv_nsec)};
}

// `entry` is the regular file that `info` describes (its own, or a link's
// target).
void SetRegularFile(DirectoryEntry& entry, const struct stat& info) {
  entry.kind = EntryKind::kFile;
  entry.size = static_cast<uint64_t>(info.st_size);
  entry.modified = ModifiedOf(info);
}

}  // namespace

bool ListDirectory(const std::string& path, std::vector<DirectoryEntry>& entries, int& error) {
  entries.clear();
  DIR* directory = opendir(path.c_str());
  if (directory == nullptr) {
    error = errno != 0 ? errno : EACCES;
    return false;
  }
  const std::string prefix = path.empty() || IsDirectorySeparator(path.back()) ? path : path + kDirectorySeparator;
  errno = 0;
  while (const dirent* item = readdir(directory)) {
    if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
    DirectoryEntry entry;
    entry.name = item->d_name;
#ifdef DT_DIR
    entry.maybeDirectory = item->d_type == DT_DIR || item->d_type == DT_UNKNOWN;
#else
    entry.maybeDirectory = true;
#endif
    const std::string full = prefix + entry.name;
    struct stat own, target;
    if (lstat(full.c_str(), &own) != 0) {
      entry.kind = EntryKind::kBroken;
      entry.error = errno;
    } else if (S_ISDIR(own.st_mode)) {
      entry.kind = EntryKind::kDirectory;
    } else if (S_ISREG(own.st_mode)) {
      SetRegularFile(entry, own);
    } else if (!S_ISLNK(own.st_mode)) {
      entry.kind = EntryKind::kOther;
    } else if (stat(full.c_str(), &target) != 0) {
      entry.kind = EntryKind::kBroken;
      entry.error = errno;
    } else if (S_ISDIR(target.st_mode)) {
      entry.kind = EntryKind::kLinkToDirectory;
    } else if (S_ISREG(target.st_mode)) {
      SetRegularFile(entry, target);
    } else {
      entry.kind = EntryKind::kOther;
    }
    entries.push_back(std::move(entry));
    errno = 0;
  }
  const int readError = errno;
  closedir(directory);
  if (readError != 0) {
    error = readError;
    return false;
  }
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  return true;
}

bool ExpandPattern(const std::string&, std::vector<std::string>&) { return false; }

ScoreSlot ScoreSlotAt(const std::string& path, int* why) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return ScoreSlot::kFree;
  if (!S_ISREG(info.st_mode)) return ScoreSlot::kOther;
  if (access(path.c_str(), W_OK) == 0) return ScoreSlot::kWritableFile;
  if (why != nullptr) *why = errno == EROFS ? EROFS : EACCES;
  return ScoreSlot::kReadOnlyFile;
}

FileIdentity IdentityOf(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return FileIdentity{};
  return IdentityFrom(info);
}

uint64_t SizeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? static_cast<uint64_t>(info.st_size) : 0;
}

bool ModifiedTime(const std::string& path, FileTime& modified, uint64_t* size) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  modified = ModifiedOf(info);
  if (size != nullptr) *size = static_cast<uint64_t>(info.st_size);
  return true;
}

bool ReadFilePart(const std::string& path, uint64_t offset, std::size_t count, std::string& bytes) {
  bytes.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  bool read = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  bytes.resize(read ? count : 0);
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
  close(fd);
  bytes.resize(read ? got : 0);
  return read;
}

bool MakeDirectories(const std::string& path, int& error) {
  struct stat info;
  if (path.empty() || (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) return true;
  // The parent first; "a/b/" and "a//b" name the same directories as "a/b".
  const std::size_t end = LastNonSeparator(path);
  if (end == std::string::npos) return true;  // "/"
  const std::size_t slash = LastSeparator(path, end);
  if (slash != std::string::npos && slash > 0 && !MakeDirectories(path.substr(0, slash), error)) return false;
  if (mkdir(path.c_str(), 0777) == 0) return true;
  const int made = errno;
  // Made meanwhile by another thread (or another run): as good.
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
  error = made == EEXIST ? ENOTDIR : made;
  return false;
}

namespace {

std::atomic<unsigned> temporaryCount{0};

}  // namespace

std::string TemporaryPath(const std::string& directory, const std::string& name) {
  return directory + TemporaryName(name, static_cast<unsigned long>(ProcessNumber()), temporaryCount.fetch_add(1));
}

bool BeginScore(const std::string& path, PendingScore& score, int& error) {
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
    error = errno != 0 ? errno : EIO;
    score.temporaryPath.clear();
    return false;
  }
  // A score that replaces another keeps its permissions. (An unnamed file
  // learns of the other only when it is linked: NameUnnamed.)
  if (!score.unnamed) KeepModeOf(path, fd);
  score.stream = fdopen(fd, "wb");
  if (score.stream == nullptr) {
    error = errno;
    close(fd);
    if (!score.temporaryPath.empty()) unlink(score.temporaryPath.c_str());
    score.temporaryPath.clear();
    return false;
  }
  // The conversion hands the score over in large pieces: a buffer of the
  // stream's own would only split each into two writes.
  std::setvbuf(score.stream, nullptr, _IONBF, 0);
  return true;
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
  const std::string lower = ".zelk." + std::to_string(ProcessNumber()) + "-" +
                            std::to_string(temporaryCount.fetch_add(1)) + ".case";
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

bool CommitScore(PendingScore& score, bool durable, int& error, const FileTime* dated) {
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
  if (failure == 0 && score.unnamed) NameUnnamed(score, inPlace, failure);
  errno = 0;
  if (std::fclose(score.stream) != 0 && failure == 0) failure = errno != 0 ? errno : EIO;
  score.stream = nullptr;
  if (failure == 0 && !inPlace && !PutInPlace(score)) failure = errno != 0 ? errno : EIO;
  const bool done = failure == 0;
  if (!done) {
    error = failure;
    if (!score.temporaryPath.empty()) unlink(score.temporaryPath.c_str());
    // A score linked in place whose close then failed: what stands there
    // may lack bytes, and is taken away.
    if (inPlace) unlink(score.path.c_str());
  }
  // Gone either way: nothing is left for DiscardScore to remove.
  score.temporaryPath.clear();
  return done;
}

void DiscardScore(PendingScore& score) {
  if (score.stream != nullptr) std::fclose(score.stream);
  score.stream = nullptr;
  if (!score.temporaryPath.empty()) unlink(score.temporaryPath.c_str());
  score.temporaryPath.clear();
}
