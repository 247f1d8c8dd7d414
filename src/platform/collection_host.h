// What converting a whole collection asks of the host: the entries of a
// directory, making directories, a score written under a temporary name and
// renamed into place (the processors, the signals and the terminal are in
// process.h, signals.h and terminal.h). Everything here takes and gives host
// paths (the names the system itself uses), never the program's composed
// "\\" names.
//
// Defined in collection_host_windows.cc on Windows; elsewhere in
// collection_host_posix_wasi.cc, with collection_host_posix.cc on POSIX
// hosts or collection_host_wasi.cc in the page's WASI sandbox. The build
// takes the files of its host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// --- Host paths.

// The separator this host writes between a directory and a name: "/", or
// "\\" on Windows.
extern const char kDirectorySeparator;
// True for a character this host takes for a separator: "/", and on Windows
// "\\" too. The one such test: every look for a separator in a host path
// goes through it.
bool IsDirectorySeparator(char c);

// The position of the last separator of `path` at or before `through`;
// npos when there is none.
inline std::size_t LastSeparator(std::string_view path, std::size_t through = std::string_view::npos) {
  std::size_t i = through < path.size() ? through + 1 : path.size();
  while (i > 0)
    if (IsDirectorySeparator(path[--i])) return i;
  return std::string_view::npos;
}

// The position of the last character of `path` that is no separator; npos
// when there is none.
inline std::size_t LastNonSeparator(std::string_view path) {
  std::size_t i = path.size();
  while (i > 0)
    if (!IsDirectorySeparator(path[--i])) return i;
  return std::string_view::npos;
}

// The directory part of `path` with its final separator; empty when it has
// none.
inline std::string DirectoryPart(const std::string& path) {
  const std::size_t slash = LastSeparator(path);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// --- Directories.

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
  int error = 0;      // errno value, for a broken entry
  // A broken entry that the directory lists as a directory (or as of a kind
  // it does not say): a subtree the walk cannot enter.
  bool maybeDirectory = false;
};

// The entries of the directory `path`, "." and ".." left out, sorted by the
// bytes of their names, so that two walks of one tree meet its files in the
// same order. False, with `error` set to the errno value, when the directory
// cannot be read.
bool ListDirectory(const std::string& path, std::vector<DirectoryEntry>& entries, int& error);

// A name of --each whose last component holds "*" or "?" is a pattern on
// Windows, whose shells hand both to the program as typed: `matches` gets
// the names it matches, each as the pattern's directory part as typed and
// the name found, in the order of their bytes, hidden and system files left
// out (a file without extension gets the final "." that keeps ".mid" from
// being added). True for a pattern, whether or not anything matched; false
// for a plain name. Elsewhere the shell has expanded patterns already:
// always false.
bool ExpandPattern(const std::string& typed, std::vector<std::string>& matches);

// Which file a path names, links followed; `known` false when it names none.
// Two names are one file when their identities are equal: by device and
// inode on POSIX hosts, by volume and file index on Windows.
struct FileIdentity {
  bool known = false;
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
FileIdentity IdentityOf(const std::string& path);

// The size in bytes of the file `path` (links followed); 0 when unknown.
uint64_t SizeOf(const std::string& path);

// When the regular file `path` (links followed) last changed, with its
// size; false when there is no such file, or it is no regular file.
bool ModifiedTime(const std::string& path, FileTime& modified, uint64_t* size = nullptr);

// Up to `count` bytes of the regular file `path` (links followed) from byte
// `offset` on, into `bytes` (fewer where the file ends first). False when
// it is no regular file, or cannot be opened or read.
bool ReadFilePart(const std::string& path, uint64_t offset, std::size_t count, std::string& bytes);

// True when the file system of the directory `directory` (or, where it
// does not exist yet, of the nearest directory above it that does) takes
// two names that differ only in the case of their letters for one name:
// FAT, exFAT, most Windows and macOS shares, a directory of ext4 with
// case folding. Found by a file made there for a moment (".zelk.PID-N.case")
// and looked for under its name in capitals. Windows: true.
bool NamesFoldCase(const std::string& directory);

// Makes `path` and every missing directory above it. True when the
// directory exists afterwards (made here, by another thread, or before);
// otherwise false with `error` set to the errno value.
bool MakeDirectories(const std::string& path, int& error);

// When the host path `path` is a symbolic link (or a chain of them) to a
// regular file: that file's path, links resolved; empty otherwise (always
// on Windows, whose rename replaces a link as the system resolves it, and
// in the page's sandbox, which has no links).
std::string LinkedFile(const std::string& path);

// What stands at a score's name before the run writes it (links
// followed): nothing, a regular file the process may write, one it may not,
// or something else (a directory, a named pipe, a device), which a rename
// would replace. For a file it may not write, `why` (when given) gets the
// errno value that says why: EACCES, or EROFS on a read-only file system.
enum class ScoreSlot : uint8_t { kFree, kWritableFile, kReadOnlyFile, kOther };
ScoreSlot ScoreSlotAt(const std::string& path, int* why = nullptr);

// --- A score written whole or not at all.
//
// The score is written to a new file in its own directory and put in
// place under its name only when it is complete: a run stopped at any
// moment leaves at the score's name either the score it had before or the
// whole new one, never a part.
//
// On Linux the new file has no name at all (O_TMPFILE) until it is
// complete, and is then linked to the score's name, which it takes only
// where nothing stands yet (a link never replaces): one change of the
// directory for a new score, and nothing left behind by a run that is
// killed. Where a file stands at that name, the complete file gets a
// temporary name beside it, renamed over the score's name.
//
// Elsewhere, and on file systems without unnamed files, it is named
// ".NAME.PID-N.part" (TemporaryName), which no other run or thread can
// share, and a run killed meanwhile leaves it there (a rerun neither uses
// nor removes it).
//
// The score replaces only the file that stood at its name when its job
// began (`standing`, set by the caller), and only while that file is still
// there: where nothing stood, it takes the name only if nothing stands
// there yet (an exclusive link or rename, never one that replaces), so that
// a file that took the name meanwhile (a score of the same run under a
// spelling that a case-insensitive file system takes for the same name, or
// another program's file) is kept, and the commit fails with EEXIST.
struct PendingScore {
  std::string path;           // where the score goes
  std::string temporaryPath;  // where it is written meanwhile; empty while it has no name
  std::FILE* stream = nullptr;
  bool unnamed = false;       // written to an unnamed file (O_TMPFILE)
  FileIdentity standing;      // what stood at `path` when the job began; not known: nothing
};

// The temporary name of the score named `name`: ".NAME.PROCESS-COUNT.part",
// or ".zelk.PROCESS-COUNT.part" when that would be longer than a name may
// be (255 bytes), so that every score name that may stand may be written.
inline std::string TemporaryName(const std::string& name, unsigned long process, unsigned count) {
  std::string suffix = ".";
  suffix += std::to_string(process);
  suffix += '-';
  suffix += std::to_string(count);
  suffix += ".part";
  std::string temporary = ".";
  temporary += 1 + name.size() + suffix.size() <= 255 ? std::string_view(name) : std::string_view("zelk");
  temporary += suffix;
  return temporary;
}

// Creates the file the score is written to, in the directory of `path`,
// with the permissions of the file it will replace, or those a new file
// gets from this process. False with `error` set when it cannot be created.
bool BeginScore(const std::string& path, PendingScore& score, int& error);
// Closes the temporary file and renames it to the score's name, replacing
// the file that stood there (`standing`); with `durable`, only once the system says its bytes are
// on the disk, so that not even a machine that stops can leave a part of it
// at the score's name. False with `error` set (and the temporary file
// removed) when anything written was lost or the rename failed. With
// `dated`, the score's modification time is set to it first.
bool CommitScore(PendingScore& score, bool durable, int& error, const FileTime* dated = nullptr);
// Closes and removes the temporary file.
void DiscardScore(PendingScore& score);
