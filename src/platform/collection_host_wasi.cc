// The host side of a collection run in the page's WebAssembly sandbox
// (WASI): one process, no permissions to keep and no unnamed files. What it shares with POSIX hosts
// is in collection_host_posix_wasi.cc.

#include "platform/collection_host.h"

#include <cerrno>

#include "platform/posix_wasi_host.h"

int ProcessNumber() { return 0; }  // one process in the page's sandbox

// Every score is written under its temporary name from the start.
int OpenUnnamedFile(const std::string&) { return -1; }

// Never asked: no file is unnamed here (OpenUnnamedFile).
bool NameUnnamed(PendingScore&, bool&, int& error) {
  error = ENOTSUP;
  return false;
}

void KeepModeOf(const std::string&, int) {}

std::string LinkedFile(const std::string&) { return std::string(); }
