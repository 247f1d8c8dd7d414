// A score's file in the page's WebAssembly sandbox (WASI): one process, no
// permissions to keep and no unnamed files. What it shares with POSIX hosts
// is in score_files_posix_wasi.cc.

#include "platform/score_files.h"

#include <cerrno>

#include "platform/posix_wasi_host.h"

int ProcessNumber() { return 0; }  // one process in the page's sandbox

// Every score is written under its temporary name from the start.
int OpenUnnamedFile(const std::string&) { return -1; }

// Never asked: no file is unnamed here (OpenUnnamedFile).
HostResult<bool> NameUnnamed(PendingScore&) { return {false, HostError::Errno(ENOTSUP)}; }

void KeepModeOf(const std::string&, int) {}
