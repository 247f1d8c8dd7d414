// The command line's customs on POSIX hosts and in the page's WebAssembly
// sandbox (WASI): none of Windows'. Windows has host_customs_windows.cc.

#include "platform/host_customs.h"

bool QuotesRanOn(std::string_view) { return false; }

void WriteText(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }
