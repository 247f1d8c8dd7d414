// What a call of the host gives back when it can fail: the one result type
// of the host layer's calls, in place of a truth value and an error number
// beside it.
//
// A failure is said by the C runtime's errno value (ENOENT, EACCES, ...),
// by the system's own code where the host gives one (Windows: GetLastError),
// or both, or by the file's being of a kind the call does not take (a named
// pipe, a device or a directory where only a regular file will do).
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>

namespace zelk::detail {

// The error values of the command line's host functions (SystemReason,
// IsNoSuchFile): errno values are small; on Windows a system code is kept
// above kSystemErrorBase, so that SystemReason can show Windows' own text.
inline constexpr int kSystemErrorBase = 0x10000000;

struct HostError {
  int errnoValue = 0;       // the C runtime's errno value, or 0
  uint32_t system = 0;      // the system's own code, or 0 where the host has none or gave none
  bool notRegular = false;  // the file is no regular file, which the call asked for

  static constexpr HostError Errno(int value) { return HostError{value, 0, false}; }
  static constexpr HostError System(uint32_t code) { return HostError{0, code, false}; }
  static constexpr HostError NotRegular() { return HostError{0, 0, true}; }

  constexpr bool failed() const { return errnoValue != 0 || system != 0 || notRegular; }
  // The host's error value: the system's code where there is one (above
  // kSystemErrorBase; EIO for one too large to keep, which no file call
  // gives), else the errno value; 0 when the call did not fail, or failed
  // only by the kind of its file.
  constexpr int value() const {
    if (system == 0) return errnoValue;
    return system > 0xFFFF ? EIO : kSystemErrorBase + static_cast<int>(system);
  }
};

// A value, or why there is none.
template <typename T>
struct HostResult {
  T value{};
  HostError error;
  constexpr bool failed() const { return error.failed(); }
};

}  // namespace zelk::detail

using zelk::detail::HostError;
using zelk::detail::HostResult;

// The command line's host (host_error_posix_wasi.cc, host_error_windows.cc;
// not the library's):

// The system's text for an error value of this host's functions: an errno
// value's, such as "No such file or directory"; on Windows, where an error
// value may also carry the system's own error code, Windows' text for it
// ("The process cannot access the file because it is being used by another
// process"), in the user's language where Windows has it.
std::string SystemReason(int error);

// True when `error` says that no file (or no folder on its way) has the name.
bool IsNoSuchFile(int error);
