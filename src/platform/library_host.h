// What the library itself needs of its host: a file opened for reading by
// its UTF-8 name, a stream that takes bytes untranslated, and the end of a
// conversion in a build without exceptions. Everything else of the host
// (names, same-file checks, the terminal, interrupts, the exit hook) belongs
// to the command line, in host_files.h and the files beside it.
//
// Defined in library_host.cc.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

#include "zelk/zelk.h"

namespace zelk::detail {

// The regular file at `path` (links followed) opened for reading raw bytes,
// the name taken as UTF-8 on every host (on Windows opened by its UTF-16
// name), as given: no "\\" is mapped. Null when it cannot be opened
// (`error`: the errno value that says why) or is no regular file (a
// directory, a device, a named pipe; `error` 0). Opening never waits: a
// named pipe without a writer is refused at once.
std::FILE* OpenRegularFile(const char* path, int& error);

// What ReadRegularFile read: a block of malloc.
struct FreeFileBlock {
  void operator()(char* block) const { std::free(block); }
};
using FileBlock = std::unique_ptr<char[], FreeFileBlock>;

// The regular file at `path`, opened as OpenRegularFile opens it, read into
// one block with one read (more only if the system hands over less), up to
// `most` bytes however long the file is: `block` and `size`. False when it
// cannot be opened (`error` as for OpenRegularFile) or there is no memory
// for it (`error` ENOMEM). A read error ends the reading: what came before
// it is kept.
bool ReadRegularFile(const char* path, std::size_t most, FileBlock& block, std::size_t& size, int& error);

// No byte of `stream` translated: on Windows the C runtime otherwise writes
// LF as CR LF to a stream in text mode. Nothing to do elsewhere.
void UseBinaryMode(std::FILE* stream);

// What SetPassThreads (zelk/zelk.h) last set: the threads (0 already made
// the processors' count) and the size from which they are used.
void SetSideBySide(unsigned threads, std::size_t fromBytes);
unsigned SideBySideThreads();
std::size_t SideBySideFrom();

// How a conversion that ends early ends in a build without exceptions (the
// WebAssembly one), where it cannot unwind back to its caller: `end` is
// called with its result and `context`, and must not return. The caller
// gives it with the conversion (ConvertOrEnd), which holds it for that
// conversion alone; without one (zelk::Convert) the process aborts.
struct UnwindlessEnd {
  void (*end)(const zelk::Result& result, const void* context) = nullptr;
  const void* context = nullptr;
};
[[noreturn]] void EndWithoutUnwinding(const zelk::Result& result, const UnwindlessEnd* end);

// zelk::Convert to `sink` asking `stop`, a conversion that ends early in a
// build without exceptions ending through `end`; elsewhere exactly
// zelk::Convert. Defined in convert/library.cc.
zelk::Result ConvertOrEnd(std::span<const uint8_t> input, const zelk::Options& options, const zelk::Sink& sink,
                          const UnwindlessEnd& end, const zelk::StopAsked& stop = {});

}  // namespace zelk::detail
