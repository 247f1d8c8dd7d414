// What the library needs of POSIX hosts and the page's WebAssembly sandbox
// (WASI): both build this file. Windows has library_host_windows.cc.

#include "platform/library_host.h"

namespace zelk::detail {

// Their streams never translate a byte.
void UseBinaryMode(std::FILE*) {}

}  // namespace zelk::detail
