// Walking a tree of files: the entries of a directory, each with its kind,
// its size and when it last changed, and what a file's size and time are.
// Host paths only (host_paths.h).
//
// Defined in directory_walk_windows.cc on Windows and in
// directory_walk_posix_wasi.cc on POSIX hosts and in the page's WASI
// sandbox.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host_error.h"

// When a file's bytes last changed: seconds and nanoseconds since
// 1970-01-01 UTC, as precise as the file system keeps it.
struct FileTime {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
  auto operator<=>(const FileTime&) const = default;
};

enum class EntryKind : uint8_t {
  kFile,             // a regular file, or a symbolic link to one
  kDirectory,        // a directory itself (not a link to one)
  kLinkToDirectory,  // a symbolic link to a directory: never followed, so no loop can trap a walk
  kOther,            // a named pipe, a device, a socket, or a link to one
  kBroken,           // a symbolic link that leads nowhere (or a loop of links); `error` says why
};

struct DirectoryEntry {
  std::string name;  // the entry's own name, no directory
  EntryKind kind = EntryKind::kOther;
  uint64_t size = 0;  // bytes, for a file
  FileTime modified;  // for a file
  HostError error;    // why, for a broken entry
  // A broken entry that the directory lists as a directory (or as of a kind
  // it does not say): a subtree the walk cannot enter.
  bool maybeDirectory = false;
};

// The entries of the directory `path`, "." and ".." left out, sorted by the
// bytes of their names, so that two walks of one tree meet its files in the
// same order. Fails when the directory cannot be read.
HostError ListDirectory(const std::string& path, std::vector<DirectoryEntry>& entries);

// A name of --each whose last component holds "*" or "?" is a pattern on
// Windows, whose shells hand both to the program as typed: `matches` gets
// the names it matches, each as the pattern's directory part as typed and
// the name found, in the order of their bytes, hidden and system files left
// out (a file without extension gets the final "." that keeps ".mid" from
// being added). True for a pattern, whether or not anything matched; false
// for a plain name. Elsewhere the shell has expanded patterns already:
// always false.
bool ExpandPattern(const std::string& typed, std::vector<std::string>& matches);

// The size in bytes of the file `path` (links followed); 0 when unknown.
uint64_t SizeOf(const std::string& path);

// When the regular file `path` (links followed) last changed, with its
// size; false when there is no such file, or it is no regular file.
bool ModifiedTime(const std::string& path, FileTime& modified, uint64_t* size = nullptr);
