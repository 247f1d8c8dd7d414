// The Windows host's own interfaces, for the platform files of that host
// (*_windows.cc) alone: <windows.h> is included here and nowhere else.
//
// Inside the program every name is UTF-8; the system's names are UTF-16.
// They meet only here: the command line is read in UTF-16 and carried as
// UTF-8, and every name is turned back into UTF-16 when a file is opened or
// asked about, so that any Unicode name works whatever the code page.
//
// Defined in library_host_windows.cc and input_bytes_windows.cc, in the
// library: the catalog is opened by its name as the program's files are.
#pragma once

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// <windows.h> names GetMessageA as GetMessage, which would rename any
// function of that name in a file that saw both.
#undef GetMessage

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host_error.h"

namespace zelk::detail {

// UTF-8 to UTF-16 and back; a byte or unit that is no character of its
// form becomes U+FFFD. (library_host_windows.cc: the library opens files
// by their names too.)
std::wstring WideName(std::string_view name);
std::string Utf8Name(std::wstring_view name);

// A system error code (GetLastError) as an error value of the host's
// functions, which SystemReason shows in Windows' own words: errno values
// are small, a code is kept above kSystemErrorBase (host_error.h). A code
// too large to keep (none that file functions give), or none, becomes EIO.
int SystemError(DWORD code);

// True when the last component of `path` names a device, which stands in
// every folder whatever extension follows it and whatever spaces precede it
// ("aux.mid", "CON .mid"): CON, PRN, AUX, NUL, COM0 to COM9 and LPT0 to
// LPT9 (also with a superscript 1, 2 or 3), CONIN$ and CONOUT$. Opening one
// opens the device (a serial port may wait for ever), so no input by such a
// name is opened as a regular file (input_bytes_windows.cc).
bool IsDeviceName(std::string_view path);

// The C runtime's last failure: its errno value (or `otherwise` where it
// set none) and the system's code it came of (_doserrno), if any. Its
// value() is the system's code where there is one, as SystemReason shows
// it.
HostError RuntimeFailure(int otherwise);

}  // namespace zelk::detail

using zelk::detail::IsDeviceName;
using zelk::detail::kSystemErrorBase;
using zelk::detail::RuntimeFailure;
using zelk::detail::SystemError;
using zelk::detail::Utf8Name;
using zelk::detail::WideName;

// What the system knows of the file or directory at the host path `path`
// (links followed); false when it knows none.
inline bool AttributesOf(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  return GetFileAttributesExW(WideName(path).c_str(), GetFileExInfoStandard, &data) != 0;
}

// A size or an index of the system's two halves.
inline uint64_t SizeFrom(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }

// Windows counts 100-nanosecond steps from 1601-01-01 UTC.
inline constexpr int64_t kSecondsFrom1601To1970 = 11644473600;

// A system error code as a failure: the code, or EIO where the system gave
// none.
inline HostError SystemFailure(DWORD code) { return code != 0 ? HostError::System(code) : HostError::Errno(EIO); }

#endif
