// A score's file: opening one, what stands at its name before it is
// written, the directories it goes into, and a score written whole or not
// at all (PendingScore). Host paths only (host_paths.h), but for
// OpenHostFile and OpenHostOutput, which take the program's names.
//
// Defined in score_files_windows.cc on Windows; elsewhere in
// score_files_posix_wasi.cc, with score_files_posix.cc on POSIX hosts or
// score_files_wasi.cc in the page's WASI sandbox. The build takes the files
// of its host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/directory_walk.h"
#include "platform/host_error.h"
#include "platform/host_paths.h"

// std::fopen of HostPath(name).
std::FILE* OpenHostFile(const char* name, const char* mode);

// HostPath(name) opened for writing raw bytes (emptied, or created). (An
// input is opened by OpenInput, input_bytes.h, of HostPath(name).)
HostResult<std::FILE*> OpenHostOutput(const char* name);

// What a score's stream is, for what a run that stops may take away of it:
// the regular file that `path` names (not followed, if it is a link), a
// regular file reached through a link, or something else (a device, a
// named pipe, a terminal).
enum class StreamKind : uint8_t { kNamedFile, kFileThroughLink, kOther };
StreamKind KindOfStream(std::FILE* stream, const std::string& path);
// Empties the file behind `stream`. False when it cannot be.
bool EmptyStream(std::FILE* stream);

// What stands at a score's name before the run writes it (links
// followed): nothing, a regular file the process may write, one it may not,
// or something else (a directory, a named pipe, a device), which a rename
// would replace. For a file it may not write, the error says why: EACCES,
// or EROFS on a read-only file system.
enum class ScoreSlot : uint8_t { kFree, kWritableFile, kReadOnlyFile, kOther };
HostResult<ScoreSlot> ScoreSlotAt(const std::string& path);

// Makes `path` and every missing directory above it. Done when the
// directory exists afterwards (made here, by another thread, or before).
HostError MakeDirectories(const std::string& path);

// True when the file system of the directory `directory` (or, where it
// does not exist yet, of the nearest directory above it that does) takes
// two names that differ only in the case of their letters for one name:
// FAT, exFAT, most Windows and macOS shares, a directory of ext4 with
// case folding. Found by a file made there for a moment (".zelk.PID-N.case")
// and looked for under its name in capitals. Windows: true.
bool NamesFoldCase(const std::string& directory);

// Up to `count` bytes of the regular file `path` (links followed) from byte
// `offset` on, into `bytes` (fewer where the file ends first). False when
// it is no regular file, or cannot be opened or read.
bool ReadFilePart(const std::string& path, uint64_t offset, std::size_t count, std::string& bytes);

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
  bool unnamed = false;   // written to an unnamed file (O_TMPFILE)
  FileIdentity standing;  // what stood at `path` when the job began; not known: nothing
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
// gets from this process. Fails when it cannot be created.
HostError BeginScore(const std::string& path, PendingScore& score);
// Closes the temporary file and renames it to the score's name, replacing
// the file that stood there (`standing`); with `durable`, only once the
// system says its bytes are on the disk, so that not even a machine that
// stops can leave a part of it Fails (and the temporary file is removed) when
// anything written was lost or the rename failed. With `dated`, the score's
// modification time is set to it first.
HostError CommitScore(PendingScore& score, bool durable, const FileTime* dated = nullptr);
// Closes and removes the temporary file.
void DiscardScore(PendingScore& score);
