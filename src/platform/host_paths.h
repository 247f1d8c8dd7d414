// Names and paths on this host: the separator, the program's names as this
// host takes them, what a name stands for (a directory, a regular file,
// something else, and which file: IdentityOf), the program's own path and
// where links lead.
//
// The program composes names the MS-DOS way, with "\\" between components,
// and accepts "/" as well; a POSIX host knows only "/". Every name is
// therefore mapped when a file is opened, and when a diagnostic or a notice
// shows it, so that the user sees the name of the file as this host knows it.
// A drive prefix ("C:") has no meaning there and is left as written. Windows
// takes the names as composed, for the files and the messages alike. The
// functions that take a `const std::string& path` take host paths (the
// names the system itself uses), never the program's composed "\\" names.
//
// Defined in host_paths_windows.cc on Windows; elsewhere in
// host_paths_posix_wasi.cc, with host_paths_posix.cc on POSIX hosts or
// host_paths_wasi.cc in the page's WASI sandbox. The build takes the files
// of its host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The separator this host writes between a directory and a name: "/", or
// "\\" on Windows.
extern const char kDirectorySeparator;
// True for a character this host takes for a separator: "/", and on Windows
// "\\" too. The one such test: every look for a separator in a host path
// goes through it.
bool IsDirectorySeparator(char c);

// The position of the last separator of `path` at or before `through`;
// npos when there is none.
inline std::size_t LastSeparator(std::string_view path, std::size_t through = std::string_view::npos) {
  std::size_t i = through < path.size() ? through + 1 : path.size();
  while (i > 0)
    if (IsDirectorySeparator(path[--i])) return i;
  return std::string_view::npos;
}

// The position of the last character of `path` that is no separator; npos
// when there is none.
inline std::size_t LastNonSeparator(std::string_view path) {
  std::size_t i = path.size();
  while (i > 0)
    if (!IsDirectorySeparator(path[--i])) return i;
  return std::string_view::npos;
}

// The directory part of `path` with its final separator; empty when it has
// none.
inline std::string DirectoryPart(const std::string& path) {
  const std::size_t slash = LastSeparator(path);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// `name` with every "\\" turned into "/" (on Windows: `name` as it is): the
// file that is opened, and the name that messages show. In a name read as
// Shift-JIS (see name_chars.h) the second byte of a double-byte character is
// left alone.
std::string HostPath(std::string_view name);

// A name as the system takes it: on Windows without the spaces and dots at
// its end, which Windows drops ("song.mid." opens song.mid, "song " opens
// song), but with one final "." kept where it stands for "no extension"
// ("song." and "song.." name the file song); "." and ".." as they are.
// Elsewhere as typed.
std::string NameAsSystemTakesIt(std::string_view name);

// True when `name` is an existing directory.
bool IsDirectory(const char* name);

// True when `name` is an existing regular file (links followed): one that
// can be read without waiting, unlike a named pipe or a device.
bool IsRegularFile(const char* name);

// True when `name` exists and is neither a regular file nor a directory (links
// followed): a device such as /dev/null (on Windows NUL or CON), a named pipe,
// a socket.
bool IsOtherFile(const char* name);

// True when `name` is an existing file.
bool FileExists(const char* name);

// Which file a path names, links followed; `known` false when it names none.
// Two names are one file when their identities are equal: by device and
// inode on POSIX hosts, by volume and file index on Windows.
struct FileIdentity {
  bool known = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
FileIdentity IdentityOf(const std::string& path);

// The absolute path of the running executable, links resolved; empty when the
// host cannot tell.
std::string OwnExecutablePath();

// When `name` is a symbolic link: the absolute path of the file it leads to,
// links resolved. Empty for anything else.
std::string LinkTarget(const char* name);

// When the host path `path` is a symbolic link (or a chain of them) to a
// regular file: that file's path, links resolved; empty otherwise (always
// on Windows, whose rename replaces a link as the system resolves it, and
// in the page's sandbox, which has no links).
std::string LinkedFile(const std::string& path);
