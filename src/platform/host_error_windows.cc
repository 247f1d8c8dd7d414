// The reasons of host errors on Windows: Windows' own texts for the
// system's codes that error values carry (SystemError), and for the errno
// values that have a code.

#include <cerrno>
#include <cstring>

#include "platform/host_error.h"
#include "platform/windows_host.h"

namespace {

// The system's code for an errno value that has one, for its text; 0 for
// the others, which keep the C runtime's.
DWORD CodeOfErrno(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case EACCES: return ERROR_ACCESS_DENIED;
    case ENOSPC: return ERROR_DISK_FULL;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOTDIR: return ERROR_DIRECTORY;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    default: return 0;
  }
}

}  // namespace

// Windows' own words, as its own commands and Explorer say them to this
// user: in the user's language where Windows has the text in it, else in
// English (language 0 asks for exactly that order), without the final
// period and line end, so that they read as the other reasons do.
std::string SystemReason(int error) {
  const DWORD code = error >= kSystemErrorBase ? static_cast<DWORD>(error - kSystemErrorBase) : CodeOfErrno(error);
  if (code != 0) {
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    if (length != 0 && text != nullptr) {
      std::wstring_view words(text, length);
      while (!words.empty() &&
             (words.back() == L'\r' || words.back() == L'\n' || words.back() == L' ' || words.back() == L'.'))
        words.remove_suffix(1);
      std::string reason = Utf8Name(words);
      LocalFree(text);
      if (!reason.empty()) return reason;
    } else if (text != nullptr) {
      LocalFree(text);
    }
    if (error >= kSystemErrorBase) return "system error " + std::to_string(code);
  }
  return std::strerror(error);
}

bool IsNoSuchFile(int error) {
  return error == ENOENT || error == SystemError(ERROR_FILE_NOT_FOUND) || error == SystemError(ERROR_PATH_NOT_FOUND);
}
