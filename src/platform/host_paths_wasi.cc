// Names and paths in the page's WebAssembly sandbox (WASI): what it cannot
// tell. What it shares with POSIX hosts is in host_paths_posix_wasi.cc.

#include "platform/host_paths.h"

// The page's sandbox has no links and no /proc: the program there finds its
// catalog from argument 0.
std::string OwnExecutablePath() { return std::string(); }

std::string LinkTarget(const char*) { return std::string(); }

std::string LinkedFile(const std::string&) { return std::string(); }
