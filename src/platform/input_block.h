// The input read to its end into a block of its own, or held as a mapping:
// the parts of LoadInputBytes that every host shares (input_bytes.cc,
// input_bytes_windows.cc), each with its own read.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "platform/input_bytes.h"

namespace input_block {

inline constexpr std::size_t kFirstBlock = std::size_t{64} << 10;

// `into` holds the `size` bytes of `mapping`, which ReleaseInputBytes unmaps.
inline bool HoldMapping(void* mapping, std::size_t size, InputBytes& into) {
  into.mapping = mapping;
  into.mapped = size;
  into.data = static_cast<const uint8_t*>(mapping);
  into.size = size;
  return true;
}

// Reads with `readSome(at, room)` (the count read; 0 at the end or on a read
// error, either of which ends the input; -1 to read again) into `into`.
// `expected` is the size where the host knows it, else 0: the block starts
// one byte larger, so that a file that grew since it was measured fills it
// and is still read whole, and a read that stops short at that size has
// seen the end. False, with nothing held, when memory ran out.
template <typename ReadSome>
bool ReadToEnd(std::size_t expected, InputBytes& into, ReadSome readSome) {
  std::size_t capacity = expected != 0 ? expected + 1 : 0;
  char* block = capacity != 0 ? static_cast<char*>(std::malloc(capacity)) : nullptr;
  if (capacity != 0 && block == nullptr) return false;
  std::size_t used = 0;
  for (;;) {
    if (used == capacity) {
      std::size_t grown = capacity < kFirstBlock ? kFirstBlock : capacity * 2;
      char* larger = grown < capacity ? nullptr : static_cast<char*>(std::realloc(block, grown));
      if (larger == nullptr) {  // no memory, or no size left to ask for
        std::free(block);
        return false;
      }
      block = larger;
      capacity = grown;
    }
    const long long got = readSome(block + used, capacity - used);
    if (got > 0) used += static_cast<std::size_t>(got);
    else if (got == 0) break;
    // A file of the size it was measured at, read in full by a read that
    // had room for more: that read saw its end, and none more is needed.
    if (got > 0 && expected != 0 && used == expected && used < capacity) break;
  }
  if (used == 0) {
    std::free(block);
    return true;
  }
  into.block = block;
  into.data = reinterpret_cast<const uint8_t*>(block);
  into.size = used;
  return true;
}

}  // namespace input_block
