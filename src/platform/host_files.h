// Files on this host.
//
// The program composes names the MS-DOS way, with "\\" between components,
// and accepts "/" as well; a POSIX host knows only "/". Every name is
// therefore mapped when a file is opened, and when a diagnostic or a notice
// shows it, so that the user sees the name of the file as this host knows it.
// A drive prefix ("C:") has no meaning there and is left as written. Windows
// takes the names as composed, for the files and the messages alike.
//
// Defined in host_files_windows.cc on Windows; elsewhere in
// host_files_posix_wasi.cc, with host_files_posix.cc on POSIX hosts or
// host_files_wasi.cc in the page's WASI sandbox. The build takes the files
// of its host.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/host_error.h"

// `name` with every "\\" turned into "/" (on Windows: `name` as it is): the
// file that is opened, and the name that messages show. In a name read as
// Shift-JIS (see name_chars.h) the second byte of a double-byte character is
// left alone.
std::string HostPath(std::string_view name);

// std::fopen of HostPath(name).
std::FILE* OpenHostFile(const char* name, const char* mode);

// HostPath(name) opened for writing raw bytes (emptied, or created). (An
// input is opened by OpenInput, input_bytes.h, of HostPath(name).)
HostResult<std::FILE*> OpenHostOutput(const char* name);

// The system's text for an error value of this host's functions: an errno
// value's, such as "No such file or directory"; on Windows, where an error
// value may also carry the system's own error code, Windows' text for it
// ("The process cannot access the file because it is being used by another
// process"), in the user's language where Windows has it.
std::string SystemReason(int error);

// True when `error` says that no file (or no folder on its way) has the name.
bool IsNoSuchFile(int error);

// True when `name` is an existing directory.
bool IsDirectory(const char* name);

// True when `name` is an existing regular file (links followed): one that
// can be read without waiting, unlike a named pipe or a device.
bool IsRegularFile(const char* name);

// True when `name` exists and is neither a regular file nor a directory (links
// followed): a device such as /dev/null (on Windows NUL or CON), a named pipe,
// a socket.
bool IsOtherFile(const char* name);

// Which file a name stands for, and so whether two names are one file:
// IdentityOf in collection_host.h, the one such test (KindOfStream makes it
// of a name and an open file).

// What a score's stream is, for what a run that stops may take away of it:
// the regular file that `path` names (not followed, if it is a link), a
// regular file reached through a link, or something else (a device, a
// named pipe, a terminal).
enum class StreamKind : uint8_t { kNamedFile, kFileThroughLink, kOther };
StreamKind KindOfStream(std::FILE* stream, const std::string& path);
// Empties the file behind `stream`. False when it cannot be.
bool EmptyStream(std::FILE* stream);

// The absolute path of the running executable, links resolved; empty when the
// host cannot tell.
std::string OwnExecutablePath();

// When `name` is a symbolic link: the absolute path of the file it leads to,
// links resolved. Empty for anything else.
std::string LinkTarget(const char* name);

// True when `name` is an existing file.
bool FileExists(const char* name);

// Whether "/" begins a switch when SLASH is not set. Windows' own commands
// take "/" for their switches; a POSIX host's absolute names begin with it.
#ifdef _WIN32
inline constexpr uint8_t kSlashIsSwitchByDefault = 1;
#else
inline constexpr uint8_t kSlashIsSwitchByDefault = 0;
#endif

// Whether the command line and the names follow Windows' customs: "/h",
// "/help" and "/version" in any case, hints that name "/?" after a "/"
// switch, the hint toward --each for a name with "*" or "?" (no Windows
// shell expands them), an argument that ran on past the quotes it began
// with, a final "\\" naming a folder that is not there, and the line that
// says where a missing catalog was looked for.
#ifdef _WIN32
inline constexpr bool kWindowsCustoms = true;
#else
inline constexpr bool kWindowsCustoms = false;
#endif

// A name as the system takes it: on Windows without the spaces and dots at
// its end, which Windows drops ("song.mid." opens song.mid, "song " opens
// song), but with one final "." kept where it stands for "no extension"
// ("song." and "song.." name the file song); "." and ".." as they are.
// Elsewhere as typed.
std::string NameAsSystemTakesIt(std::string_view name);

// True when `argument` (as the C runtime's rules read the command line) holds
// a double quote followed by a space or a tab: on Windows, where no name
// holds a quote, the quotes that a "\\" before the closing quote kept open
// took in the arguments after it ("-Oout dir\\" song.mid). Never elsewhere.
bool QuotesRanOn(std::string_view argument);


// Writes `text` (UTF-8) to `stream`. On Windows, to a console it is written
// in UTF-16 with CR LF line ends, so that every character of a name shows
// whatever the console's code page; elsewhere, and to files and pipes, the
// bytes go as they are.
void WriteText(std::FILE* stream, std::string_view text);
