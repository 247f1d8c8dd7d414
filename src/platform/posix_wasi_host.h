// The POSIX hosts' and the page's WASI sandbox's own interfaces, for the
// platform files of those hosts alone. Both build the *_posix_wasi.cc files,
// which use only the calls that WASI's C library shares with POSIX (open,
// stat, the directory walk, rename); what differs goes to the one host's
// file, *_posix.cc or *_wasi.cc, and the shared files ask it of them here.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/host_paths.h"
#include "platform/score_files.h"

// Which file `info` (of stat, lstat or fstat) describes: the one test of
// whether two names, or a name and an open file, are one file (IdentityOf,
// KindOfStream).
inline FileIdentity IdentityFrom(const struct stat& info) {
  return FileIdentity{true, static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

// --- A score's file (BeginScore, CommitScore in score_files_posix_wasi.cc).
// ProcessNumber, OpenUnnamedFile, NameUnnamed and KeepModeOf differ by host:
// defined in score_files_posix.cc and score_files_wasi.cc.

// This process's number, for temporary names.
int ProcessNumber();

// A temporary name for the score `name` in `directory` (its directory part,
// with the final separator, or empty): TemporaryName, with this process's
// number and the next count (score_files_posix_wasi.cc).
std::string TemporaryPath(const std::string& directory, const std::string& name);

// A new file without a name (O_TMPFILE) in `directory` (empty: the current
// one), open for writing; -1 where the host or the file system has none, or
// could not name it later.
int OpenUnnamedFile(const std::string& directory);

// Gives the unnamed file of `score` its name while it is open: the score's
// own where nothing stands there (true: it is in place); else a temporary
// name, for the rename over the score's name (set in temporaryPath).
HostResult<bool> NameUnnamed(PendingScore& score);

// When the host path `path` is a symbolic link: the absolute path of the
// file it leads to, links resolved; empty for anything else. POSIX hosts
// only (host_paths_posix.cc): the page's sandbox has no links.
std::string ResolvedLink(const std::string& path);

// When a regular file stands at `path`, the open file `fd` gets its
// permissions: a score that replaces another keeps them.
void KeepModeOf(const std::string& path, int fd);
