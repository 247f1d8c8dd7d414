// The reasons of host errors on POSIX hosts and in the page's WebAssembly
// sandbox (WASI): the C library's texts. Windows has host_error_windows.cc.

#include "platform/host_error.h"

#include <cerrno>
#include <cstring>

std::string SystemReason(int error) { return std::strerror(error); }

bool IsNoSuchFile(int error) { return error == ENOENT; }
