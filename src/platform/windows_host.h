// The Windows host's own interfaces, for the platform files of that host
// (*_windows.cc) alone: <windows.h> is included here and nowhere else.
//
// Inside the program every name is UTF-8; the system's names are UTF-16.
// They meet only here: the command line is read in UTF-16 and carried as
// UTF-8, and every name is turned back into UTF-16 when a file is opened or
// asked about, so that any Unicode name works whatever the code page.
//
// Defined in host_files_windows.cc.
#pragma once

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// <windows.h> names GetMessageA as GetMessage, which would rename the
// catalog's lookup in any file that saw both.
#undef GetMessage

#include <string>
#include <string_view>

// UTF-8 to UTF-16 and back; a byte or unit that is no character of its
// form becomes U+FFFD.
std::wstring WideName(std::string_view name);
std::string Utf8Name(std::wstring_view name);

// A system error code (GetLastError) as an error value of the host's
// functions, which SystemReason shows in Windows' own words: errno values
// are small, a code is kept above kSystemErrorBase. A code too large to keep
// (none that file functions give) becomes EIO.
inline constexpr int kSystemErrorBase = 0x10000000;
int SystemError(DWORD code);
// What the C runtime's last failure was, as an error value: the system's
// code where the runtime had one (_doserrno), else errno (or `otherwise`).
int RuntimeError(int otherwise);

#endif
