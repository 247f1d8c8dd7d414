// Walking a tree of files on Windows: hidden and system files left out, as
// Explorer leaves them out, devices never opened, links to folders never
// followed; the patterns of --each, which no Windows shell expands.

#include <algorithm>
#include <cwctype>
#include <string_view>

#include "platform/directory_walk.h"
#include "platform/host_paths.h"
#include "platform/windows_host.h"

namespace {

FileTime TimeFrom(const FILETIME& time) {
  const uint64_t steps = SizeFrom(time.dwHighDateTime, time.dwLowDateTime);
  return FileTime{static_cast<int64_t>(steps / 10000000) - kSecondsFrom1601To1970,
                  static_cast<uint32_t>(steps % 10000000 * 100)};
}

// Whether `name` matches `pattern`, where "*" stands for any characters and
// "?" for one, letters of either case alike, as Windows compares names.
// (The system's own search also matches the short 8.3 names, so that
// "*.mid" would find "a.midi": the names are matched here instead.)
bool MatchesPattern(std::wstring_view pattern, std::wstring_view name) {
  if (pattern == L"*.*") pattern = L"*";  // every name, as in cmd, also one without a dot
  const auto fold = [](wchar_t c) { return static_cast<wchar_t>(std::towupper(static_cast<std::wint_t>(c))); };
  std::size_t p = 0, n = 0, star = std::wstring_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == L'?' || fold(pattern[p]) == fold(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::wstring_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

}  // namespace

bool ExpandPattern(const std::string& typed, std::vector<std::string>& matches) {
  matches.clear();
  // The directory part ends at the last separator, or at a drive's ":".
  std::size_t cut = typed.size();
  while (cut > 0 && !IsDirectorySeparator(typed[cut - 1]) && typed[cut - 1] != ':') --cut;
  const std::string directory = typed.substr(0, cut);
  const std::wstring pattern = WideName(std::string_view(typed).substr(directory.size()));
  if (pattern.find_first_of(L"*?") == std::wstring::npos) return false;
  WIN32_FIND_DATAW found;
  HANDLE search =
      FindFirstFileExW(WideName(directory + "*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return true;  // no such folder: nothing matches
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L".." ||
        (found.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0 ||
        !MatchesPattern(pattern, name))
      continue;
    std::string match = directory + Utf8Name(name);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && name.find(L'.') == std::wstring_view::npos)
      match += '.';
    matches.push_back(std::move(match));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(matches.begin(), matches.end());
  return true;
}

HostError ListDirectory(const std::string& path, std::vector<DirectoryEntry>& entries) {
  entries.clear();
  WIN32_FILE_ATTRIBUTE_DATA self;
  if (!AttributesOf(path, self)) {
    const DWORD why = GetLastError();
    // A name that ends in "\\" names a folder: its absence is a path's.
    return SystemFailure(
        why == ERROR_FILE_NOT_FOUND && !path.empty() && IsDirectorySeparator(path.back()) ? ERROR_PATH_NOT_FOUND : why);
  }
  if ((self.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return HostError::Errno(ENOTDIR);
  const std::string prefix = path.empty() || IsDirectorySeparator(path.back()) ? path : path + "/";
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(WideName(prefix + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD why = GetLastError();
    if (why == ERROR_FILE_NOT_FOUND) return {};  // empty
    return SystemFailure(why);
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
      } else if (HANDLE h = CreateFileW(WideName(prefix + name).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
                 h == INVALID_HANDLE_VALUE) {
        entry.kind = EntryKind::kBroken;
        entry.error = SystemFailure(GetLastError());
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
  return {};
}

uint64_t SizeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!AttributesOf(path, data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return 0;
  return SizeFrom(data.nFileSizeHigh, data.nFileSizeLow);
}

bool ModifiedTime(const std::string& path, FileTime& modified, uint64_t* size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!AttributesOf(path, data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  modified = TimeFrom(data.ftLastWriteTime);
  if (size != nullptr) *size = SizeFrom(data.nFileSizeHigh, data.nFileSizeLow);
  return true;
}
