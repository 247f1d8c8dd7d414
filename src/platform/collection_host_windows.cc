// The host side of a collection run on Windows: names are UTF-8 inside the
// program and UTF-16 for the system.

#include "platform/collection_host.h"

#include <io.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cwctype>
#include <fcntl.h>
#include <string_view>

#include "platform/host_files.h"
#include "platform/input_bytes.h"
#include "platform/windows_host.h"

// A const at namespace scope is private to its file by default; extern gives this one a name that
// other files can link to.
extern const char kDirectorySeparator = '\\';

bool IsDirectorySeparator(char c) { return c == '\\' || c == '/'; }

namespace {

bool AttributesOf(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  return GetFileAttributesExW(WideName(path).c_str(), GetFileExInfoStandard, &data) != 0;
}

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
// High 1 and low 0 give 4294967296. File times and file indexes come in the same two halves and
// are joined here too.
uint64_t SizeFrom(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }

// Windows counts 100-nanosecond steps from 1601-01-01 UTC.
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;

FileTime TimeFrom(const FILETIME& time) {
  // A count of 116444736001234567 steps is 11644473600 whole seconds and 1234567 steps over, which
  // gives second 0 of 1970 and 123456700 nanoseconds. The remainder times 100 stays below
  // 1000000000, so it fits 32 bits.
  const uint64_t steps = SizeFrom(time.dwHighDateTime, time.dwLowDateTime);
  return FileTime{static_cast<int64_t>(steps / 10000000) - kSecondsFrom1601To1970,
                  static_cast<uint32_t>(steps % 10000000 * 100)};
}

FILETIME WindowsTime(const FileTime& time) {
  // The reverse of TimeFrom. A moment before 1601 has no unsigned step count, so it becomes 0, its
  // nanoseconds dropped as well. Otherwise a part below 100 nanoseconds is cut off: 250 become 2
  // steps.
  const int64_t seconds = time.seconds + kSecondsFrom1601To1970;
  const uint64_t steps = seconds < 0 ? 0 : static_cast<uint64_t>(seconds) * 10000000 + time.nanoseconds / 100;
  FILETIME out;
  out.dwLowDateTime = static_cast<DWORD>(steps & 0xFFFFFFFFu);
  out.dwHighDateTime = static_cast<DWORD>(steps >> 32);
  return out;
}

// Whether `name` matches `pattern`, where "*" stands for any characters and
// "?" for one, letters of either case alike, as Windows compares names.
// (The system's own search also matches the short 8.3 names, so that
// "*.mid" would find "a.midi": the names are matched here instead.)
bool MatchesPattern(std::wstring_view pattern, std::wstring_view name) {
  if (pattern == L"*.*") pattern = L"*";  // every name, as in cmd, also one without a dot
  const auto fold = [](wchar_t c) { return static_cast<wchar_t>(std::towupper(static_cast<std::wint_t>(c))); };
  // A greedy match that remembers the last "*" only: `star` is its place and `resume` the first
  // character of the name it has not swallowed. Going back to an earlier "*" could not find a
  // match that the last one misses, so no recursion is needed.
  std::size_t p = 0, n = 0, star = std::wstring_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == L'?' || fold(pattern[p]) == fold(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::wstring_view::npos) {
      // On a mismatch the last "*" takes one character more and the rest of the pattern starts
      // again behind it. With "a*b" and "aXbb", the "b" fails at "X", matches the first "b", is
      // then left with a character over, and is tried again on the last "b", which ends both.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  // The name is used up here, so whatever is left of the pattern, apart from stars, would need
  // characters that are not there.
  return p == pattern.size();
}

}  // namespace

// False means that `typed` holds no wildcard and is to be taken as it stands; true with an empty
// `matches` means a pattern that nothing fits. Only the last component is a pattern.
bool ExpandPattern(const std::string& typed, std::vector<std::string>& matches) {
  matches.clear();
  // The directory part ends at the last separator, or at a drive's ":".
  std::size_t cut = typed.size();
  while (cut > 0 && !IsDirectorySeparator(typed[cut - 1]) && typed[cut - 1] != ':') --cut;
  // The separator or colon stays with the directory, so that joining needs none: "C:*.mid" splits
  // into "C:" and "*.mid", and a match becomes "C:a.mid".
  const std::string directory = typed.substr(0, cut);
  const std::wstring pattern = WideName(std::string_view(typed).substr(directory.size()));
  if (pattern.find_first_of(L"*?") == std::wstring::npos) return false;
  WIN32_FIND_DATAW found;
  // The search asks for every entry and leaves the choice to MatchesPattern; handing it the typed
  // pattern would bring the short names back in.
  HANDLE search = FindFirstFileExW(WideName(directory + "*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                   nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return true;  // no such folder: nothing matches
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L".." || (found.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0 ||
        !MatchesPattern(pattern, name))
      continue;
    std::string match = directory + Utf8Name(name);
    // Windows drops a final dot when it opens a name, so "README." still reaches README, while the
    // text now shows an empty extension. Directories keep their names unchanged.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && name.find(L'.') == std::wstring_view::npos)
      match += '.';
    matches.push_back(std::move(match));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(matches.begin(), matches.end());
  return true;
}

bool ListDirectory(const std::string& path, std::vector<DirectoryEntry>& entries, int& error) {
  entries.clear();
  WIN32_FILE_ATTRIBUTE_DATA self;
  if (!AttributesOf(path, self)) {
    const DWORD why = GetLastError();
    // A name that ends in "\\" names a folder: its absence is a path's.
    error = SystemError(why == ERROR_FILE_NOT_FOUND && !path.empty() && IsDirectorySeparator(path.back())
                            ? ERROR_PATH_NOT_FOUND
                            : why);
    return false;
  }
  if ((self.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = ENOTDIR;
    return false;
  }
  const std::string prefix = path.empty() || IsDirectorySeparator(path.back()) ? path : path + "/";
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(WideName(prefix + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD why = GetLastError();
    if (why == ERROR_FILE_NOT_FOUND) return true;  // empty
    error = SystemError(why);
    return false;
  }
  do {
    const std::string name = Utf8Name(found.cFileName);
    const DWORD attributes = found.dwFileAttributes;
    // Hidden and system files are left out, as Explorer and the patterns
    // of --each leave them out.
    if (name == "." || name == ".." || (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) continue;
    DirectoryEntry entry;
    entry.name = name;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && IsDeviceName(name)) {
      entry.kind = EntryKind::kOther;
    } else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      // A link or a junction: a directory one is never followed; a file one
      // is followed when its target is there.
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        entry.kind = EntryKind::kLinkToDirectory;
      } else if (HANDLE h = CreateFileW(WideName(prefix + name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
                 h == INVALID_HANDLE_VALUE) {
        entry.kind = EntryKind::kBroken;
        entry.error = SystemError(GetLastError());
      } else {
        LARGE_INTEGER size;
        FILETIME written;
        entry.kind = EntryKind::kFile;
        if (GetFileSizeEx(h, &size)) entry.size = static_cast<uint64_t>(size.QuadPart);
        if (GetFileTime(h, nullptr, nullptr, &written)) entry.modified = TimeFrom(written);
        CloseHandle(h);
      }
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      entry.kind = EntryKind::kDirectory;
    } else {
      entry.kind = EntryKind::kFile;
      entry.size = SizeFrom(found.nFileSizeHigh, found.nFileSizeLow);
      entry.modified = TimeFrom(found.ftLastWriteTime);
    }
    entries.push_back(std::move(entry));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  return true;
}

ScoreSlot ScoreSlotAt(const std::string& path, int* why) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!AttributesOf(path, data)) return IsOtherFile(path.c_str()) ? ScoreSlot::kOther : ScoreSlot::kFree;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return ScoreSlot::kOther;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0) return ScoreSlot::kWritableFile;
  if (why != nullptr) *why = EACCES;
  return ScoreSlot::kReadOnlyFile;
}

// The C runtime's stat() gives every file the inode number 0; the system
// tells a file by its volume's serial number and its index on the volume.
FileIdentity IdentityOf(const std::string& path) {
  // Access 0 asks for the file's data only, not its contents, and sharing everything lets the open
  // succeed beside other users of the file. Without the backup flag a directory could not be
  // opened. A link is followed, so it has the identity of its target.
  HANDLE h = CreateFileW(WideName(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return FileIdentity{};
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!known) return FileIdentity{};
  return FileIdentity{true, info.dwVolumeSerialNumber, SizeFrom(info.nFileIndexHigh, info.nFileIndexLow)};
}

uint64_t SizeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  // A missing path and a directory both give 0, the same as an empty file.
  if (!AttributesOf(path, data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return 0;
  return SizeFrom(data.nFileSizeHigh, data.nFileSizeLow);
}

bool NamesFoldCase(const std::string&) { return true; }

std::string LinkedFile(const std::string&) { return std::string(); }

bool ReadFilePart(const std::string& path, uint64_t offset, std::size_t count, std::string& bytes) {
  bytes.clear();
  const HostResult<std::FILE*> opened = zelk::detail::OpenInput(path.c_str(), zelk::detail::InputKind::kRegularFile);
  if (opened.failed()) return false;
  std::FILE* stream = opened.value;
  bool read = _fseeki64(stream, static_cast<__int64>(offset), SEEK_SET) == 0;
  if (read) {
    bytes.resize(count);
    bytes.resize(std::fread(bytes.data(), 1, count, stream));
    read = std::ferror(stream) == 0;
  }
  std::fclose(stream);
  if (!read) bytes.clear();
  return read;
}

bool ModifiedTime(const std::string& path, FileTime& modified, uint64_t* size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  // On failure `modified` and `*size` are left as they were; `size` may be null when only the time
  // is wanted.
  if (!AttributesOf(path, data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  modified = TimeFrom(data.ftLastWriteTime);
  if (size != nullptr) *size = SizeFrom(data.nFileSizeHigh, data.nFileSizeLow);
  return true;
}

bool MakeDirectories(const std::string& path, int& error) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path.empty() || (AttributesOf(path, data) && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0))
    return true;
  const std::size_t end = LastNonSeparator(path);
  if (end == std::string::npos || (end == 1 && path[1] == ':')) return true;  // "/" or "C:/"
  const std::size_t slash = LastSeparator(path, end);
  if (slash != std::string::npos && slash > 0 && !MakeDirectories(path.substr(0, slash), error)) return false;
  if (CreateDirectoryW(WideName(path.substr(0, end + 1)).c_str(), nullptr)) return true;
  const DWORD why = GetLastError();
  if (AttributesOf(path, data) && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
  error = why == ERROR_ALREADY_EXISTS ? ENOTDIR : SystemError(why);
  return false;
}

namespace {

// Atomic, so that scores begun on several threads at once each draw a different number for their
// temporary names.
std::atomic<unsigned> temporaryCount{0};

}  // namespace

bool BeginScore(const std::string& path, PendingScore& score, int& error) {
  score.path = path;
  const std::string directory = DirectoryPart(path);
  const std::string name = path.substr(directory.size());
  for (int attempt = 0; attempt < 100; ++attempt) {
    score.temporaryPath = directory + TemporaryName(name, GetCurrentProcessId(), temporaryCount.fetch_add(1));
    HANDLE h = CreateFileW(WideName(score.temporaryPath).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD why = GetLastError();
      if (why == ERROR_FILE_EXISTS || why == ERROR_ALREADY_EXISTS) continue;
      error = SystemError(why);
      break;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd >= 0 && (score.stream = _fdopen(fd, "wb")) != nullptr) {
      // The conversion hands the score over in large pieces: a buffer of
      // the stream's own would only split each into two writes.
      std::setvbuf(score.stream, nullptr, _IONBF, 0);
      return true;
    }
    error = EIO;
    if (fd >= 0) _close(fd);
    else CloseHandle(h);
    DeleteFileW(WideName(score.temporaryPath).c_str());
    break;
  }
  score.temporaryPath.clear();
  return false;
}

bool CommitScore(PendingScore& score, bool durable, int& error, const FileTime* dated) {
  bool written = std::ferror(score.stream) == 0;
  if (dated != nullptr && written) {
    // After the last byte is written, or that write would date it anew.
    const FILETIME time = WindowsTime(*dated);
    written =
        std::fflush(score.stream) == 0 &&
        SetFileTime(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(score.stream))), nullptr, nullptr, &time) != 0;
  }
  if (durable && written) {
    written = std::fflush(score.stream) == 0 &&
              FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(score.stream)))) != 0;
  }
  const bool closed = std::fclose(score.stream) == 0;
  score.stream = nullptr;
  bool done = written && closed;
  if (!done) error = EIO;
  // Only the file that stood at the name is replaced, and only while it is
  // still there; where nothing stood, the move never replaces.
  if (done && score.standing.known && IdentityOf(score.path) != score.standing) {
    error = EEXIST;
    done = false;
  }
  const DWORD replace = score.standing.known ? MOVEFILE_REPLACE_EXISTING : 0;
  if (done && !MoveFileExW(WideName(score.temporaryPath).c_str(), WideName(score.path).c_str(),
                           replace | MOVEFILE_WRITE_THROUGH)) {
    error = SystemError(GetLastError());
    done = false;
  }
  if (!done) DeleteFileW(WideName(score.temporaryPath).c_str());
  // Gone either way: nothing is left for DiscardScore to remove.
  score.temporaryPath.clear();
  return done;
}

void DiscardScore(PendingScore& score) {
  // The stream is closed before the file is deleted, for the same reason as in CommitScore. After
  // a commit both fields are empty and this call does nothing.
  if (score.stream != nullptr) std::fclose(score.stream);
  score.stream = nullptr;
  if (!score.temporaryPath.empty()) DeleteFileW(WideName(score.temporaryPath).c_str());
  score.temporaryPath.clear();
}
