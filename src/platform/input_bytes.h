// An input's bytes: the one way the program, the library and the Python
// module open a file they read (OpenInput), and the whole input read into
// memory once (LoadInputBytes), or a regular file read whole in one call
// (ReadRegularFile, the catalog's). In the library, in every build; defined
// in input_bytes_posix_wasi.cc (POSIX hosts and the page's WASI sandbox) and
// input_bytes_windows.cc, with the block's large pages in
// input_bytes_posix.cc, input_bytes_wasi.cc and input_bytes_windows.cc.
//
// The conversion reads the input more than once (the song block's pre-scan
// goes back, and a format 0 file is read once per channel), so it reads it
// from memory rather than from a stream: any stream will do, a pipe and
// standard input included.
//
// - A regular file is read with one read call of its size (up to 16 MiB a
//   call). It is copied, never mapped, whatever its size: a mapped file that
//   another process cuts short while it is being read would end the program
//   with a bus error, and a copy cannot change.
// - Anything else (a pipe, a terminal, a character device) is read to its
//   end in a growing block.
// - A read error is said as one, with the system's reason; the bytes read
//   before it are not kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "platform/host_error.h"

namespace zelk::detail {

// What an input may be.
enum class InputKind : uint8_t {
  // A regular file only (links followed), opened without waiting: a named
  // pipe, a device or a directory is refused (HostError::NotRegular), and
  // one put where a file was opens at once, and is then refused. The
  // catalog, the files of a walk, an old score looked into.
  kRegularFile,
  // Whatever the host opens for reading, but a directory (EISDIR), which
  // the host may open and then fail to read: a named pipe waits for its
  // writer, as the user who named it expects. The names the user gives.
  kAnyButDirectory,
};

// The file at the host path `path` (no "\\" is mapped; on Windows the
// UTF-8 name is opened by its UTF-16 form) opened for reading raw bytes.
HostResult<std::FILE*> OpenInput(const char* path, InputKind kind);

// What ReadRegularFile read: a block of malloc.
struct FreeFileBlock {
  void operator()(char* block) const { std::free(block); }
};
using FileBlock = std::unique_ptr<char[], FreeFileBlock>;

// The regular file at `path`, opened as OpenInput opens a kRegularFile,
// read into one block with one read (more only if the system hands over
// less), up to `most` bytes however long the file is: `block` and `size`.
// Fails when it cannot be opened (as OpenInput) or there is no memory for
// it (ENOMEM). A read error ends the reading: what came before it is kept.
HostError ReadRegularFile(const char* path, std::size_t most, FileBlock& block, std::size_t& size);

struct InputBytes {
  const uint8_t* data = nullptr;  // the bytes; null when there are none
  std::size_t size = 0;           // how many
  void* block = nullptr;          // the copy (malloc) that data points into, or null
};

// How reading the input ended.
enum class LoadEnd : uint8_t {
  kWhole,      // every byte is held
  kNoMemory,   // not memory (or address space) enough for it
  kReadError,  // the system could not read it: the result's error says why
  kStopped,    // `stopped` said so between two reads
};

// Reads what `stream` holds from its current position to its end into
// `into` (which must hold nothing); nothing is held unless it ends kWhole.
// `stopped`, when given, is asked between reads.
HostResult<LoadEnd> LoadInputBytes(std::FILE* stream, InputBytes& into, const std::function<bool()>& stopped = {});

// Lets go of the bytes.
void ReleaseInputBytes(InputBytes& bytes);

}  // namespace zelk::detail
