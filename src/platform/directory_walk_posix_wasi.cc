// Walking a tree of files on POSIX hosts and in the page's WebAssembly
// sandbox (WASI): both build this file. Windows has
// directory_walk_windows.cc.

#include "platform/directory_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/host_paths.h"

namespace {

// Turns what the host reports about names into sorted directory entries, and answers for one
// file's size and time. Listing reads a directory name by name, asks about each name itself, and
// asks about the target only when the name is a link. Failures of one name stay in its entry;
// failures to open or read the directory fail the whole call.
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

HostError ListDirectory(const std::string& path, std::vector<DirectoryEntry>& entries) {
  entries.clear();
  DIR* directory = opendir(path.c_str());
  // A HostError holding 0 counts as success, so a failed open without an errno value is reported
  // as EACCES.
  if (directory == nullptr) return HostError::Errno(errno != 0 ? errno : EACCES);
  const std::string prefix = path.empty() || IsDirectorySeparator(path.back()) ? path : path + kDirectorySeparator;
  errno = 0;
  while (const dirent* item = readdir(directory)) {
    if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
    DirectoryEntry entry;
    entry.name = item->d_name;
#ifdef DT_DIR
    // Taken from the listing before lstat, since after a failed lstat it is the sole hint that a
    // subtree lies here.
    entry.maybeDirectory = item->d_type == DT_DIR || item->d_type == DT_UNKNOWN;
#else
    entry.maybeDirectory = true;
#endif
    const std::string full = prefix + entry.name;
    struct stat own, target;
    // lstat does not follow links, which keeps a link to a directory distinct from a directory.
    if (lstat(full.c_str(), &own) != 0) {
      entry.kind = EntryKind::kBroken;
      entry.error = HostError::Errno(errno);
    } else if (S_ISDIR(own.st_mode)) {
      entry.kind = EntryKind::kDirectory;
    } else if (S_ISREG(own.st_mode)) {
      SetRegularFile(entry, own);
    } else if (!S_ISLNK(own.st_mode)) {
      entry.kind = EntryKind::kOther;
    } else if (stat(full.c_str(), &target) != 0) {
      entry.kind = EntryKind::kBroken;
      entry.error = HostError::Errno(errno);
    } else if (S_ISDIR(target.st_mode)) {
      entry.kind = EntryKind::kLinkToDirectory;
    } else if (S_ISREG(target.st_mode)) {
      SetRegularFile(entry, target);
    } else {
      entry.kind = EntryKind::kOther;
    }
    entries.push_back(std::move(entry));
    // readdir returns null both at the end and on failure, told apart by errno alone; a failed
    // lstat or stat above would otherwise pass for a read error.
    errno = 0;
  }
  // Saved first because closedir may change errno. On a read error the entries gathered so far
  // stay, unsorted.
  const int readError = errno;
  closedir(directory);
  if (readError != 0) return HostError::Errno(readError);
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  return {};
}

bool ExpandPattern(const std::string&, std::vector<std::string>&) { return false; }

uint64_t SizeOf(const std::string& path) {
  struct stat info;
  // An empty file also gives 0, as do directories and failed calls.
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? static_cast<uint64_t>(info.st_size) : 0;
}

bool ModifiedTime(const std::string& path, FileTime& modified, uint64_t* size) {
  struct stat info;
  // On false, neither output is written.
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  modified = ModifiedOf(info);
  if (size != nullptr) *size = static_cast<uint64_t>(info.st_size);
  return true;
}
