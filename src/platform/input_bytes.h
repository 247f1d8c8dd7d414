// The whole input file in memory, read once. Defined in input_bytes.cc (POSIX
// hosts) and input_bytes_windows.cc.
//
// The conversion reads the input more than once (the song block's pre-scan
// goes back, and a format 0 file is read once per channel), so it reads it
// from memory rather than from a stream: any stream will do, a pipe and
// standard input included.
//
// - A regular file is read with one read call of its size. From
//   kMapFromBytes on it is mapped instead, so that a file larger than the
//   memory can hold is paged in and out by the system rather than copied.
//   (A mapped file that another process cuts short while it is being read
//   ends the program with a bus error; a copied one cannot change.)
// - Anything else (a pipe, a terminal, a character device) is read to its
//   end in a growing block.
// - A read error ends the bytes where it happened: what was read before it is
//   the input, as for a file that ends there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

// Regular files from this size on are mapped rather than copied.
inline constexpr std::size_t kMapFromBytes = std::size_t{256} << 20;

struct InputBytes {
  const uint8_t* data = nullptr;  // the bytes; null when there are none
  std::size_t size = 0;           // how many
  void* block = nullptr;          // the copy (malloc) that data points into, or null
  void* mapping = nullptr;        // the mapping that data points into, or null
  std::size_t mapped = 0;         // its length
};

// Reads what `stream` holds from its current position to its end into
// `into` (which must hold nothing). False, with nothing held, when there is
// not memory (or address space) enough for it. `mapFrom` is the size from
// which a regular file is mapped.
bool LoadInputBytes(std::FILE* stream, InputBytes& into, std::size_t mapFrom = kMapFromBytes);

// Lets go of the bytes: frees the copy or removes the mapping.
void ReleaseInputBytes(InputBytes& bytes);
