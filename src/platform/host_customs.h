// The command line's customs on this host: whether "/" begins a switch,
// whether Windows' ways are followed, the quotes that ran on, and text
// written as the console shows it.
//
// Defined in host_customs_windows.cc on Windows and in
// host_customs_posix_wasi.cc on POSIX hosts and in the page's WASI sandbox.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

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
