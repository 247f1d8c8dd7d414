// The whole input file in memory, read once. Defined in
// input_bytes_posix_wasi.cc (POSIX hosts and the page's WASI sandbox) and
// input_bytes_windows.cc.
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
#include <functional>
#include <string_view>

struct InputBytes {
  const uint8_t* data = nullptr;  // the bytes; null when there are none
  std::size_t size = 0;           // how many
  void* block = nullptr;          // the copy (malloc) that data points into, or null
};

// How reading the input ended.
enum class LoadEnd : uint8_t {
  kWhole,      // every byte is held
  kNoMemory,   // not memory (or address space) enough for it
  kReadError,  // the system could not read it: readError says why
  kStopped,    // `stopped` said so between two reads
};

// Reads what `stream` holds from its current position to its end into
// `into` (which must hold nothing); nothing is held unless it ends kWhole.
// `stopped`, when given, is asked between reads.
LoadEnd LoadInputBytes(std::FILE* stream, InputBytes& into, int& readError,
                       const std::function<bool()>& stopped = {});

// Lets go of the bytes.
void ReleaseInputBytes(InputBytes& bytes);
