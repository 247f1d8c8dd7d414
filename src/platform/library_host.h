// What the library itself needs of its host beside a file's bytes
// (input_bytes.h, the catalog's) and its threads (side_by_side.h): a
// stream that takes bytes untranslated, and the end of a conversion in a
// build without exceptions. Everything else of the host (names, same-file checks,
// score files, the terminal, interrupts) belongs to the command line, in
// host_paths.h, directory_walk.h, score_files.h, host_customs.h, process.h,
// signals.h and terminal.h.
//
// Defined in library_host.cc, with UseBinaryMode in
// library_host_posix_wasi.cc and library_host_windows.cc.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "zelk/zelk.h"

namespace zelk::detail {

// No byte of `stream` translated: on Windows the C runtime otherwise writes
// LF as CR LF to a stream in text mode, reads CR LF as LF and ends the input
// at a Ctrl-Z. Nothing to do elsewhere. (The library's scores, and the
// command line's on standard output.)
void UseBinaryMode(std::FILE* stream);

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
