// The input read to its end into a block of its own: the part of
// LoadInputBytes that every host shares (input_bytes_posix_wasi.cc,
// input_bytes_windows.cc), each with its own read.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>

#include "platform/input_bytes.h"

namespace zelk::detail::input_block {

inline constexpr std::size_t kFirstBlock = std::size_t{64} << 10;
// One read asks for at most this much, so that a stop is seen between two
// reads of a large file within a fraction of a second.
inline constexpr std::size_t kMostPerRead = std::size_t{16} << 20;
// A block from this size on is asked to be backed by large pages.
inline constexpr std::size_t kLargePageBlock = std::size_t{2} << 20;
// How much more than its size said a regular file may give: what a file
// grows by while it is read (a song still being written). A file that says
// less than it holds and never ends, as some of the kernel's files in /proc
// do (/proc/self/pagemap says 0 bytes and gives 8 for every page of the
// address space, hundreds of GiB), is read no further, and memory is kept
// for the run. 256 MiB is several times the largest MIDI files in use (song
// collections of tens of MB) and little enough to be had on any machine
// the program runs on.
inline constexpr std::size_t kMostPastItsSize = std::size_t{256} << 20;

// Asks the host to back the pages of `block` with large pages where it has
// them (Linux: transparent huge pages), before they are first written: a
// large input then takes a page fault every 2 MiB instead of every 4 KiB.
// Advice only; nothing depends on it. Defined in input_bytes_posix.cc,
// input_bytes_wasi.cc and input_bytes_windows.cc.
void AdviseLargePages(char* block, std::size_t size);

// Reads with `readSome(at, room, error)` (the count read; 0 at the end, or
// with `error` set to an errno value on a read error; -1 to read again) into
// `into`.
// `expected` is the size where the host knows it, else 0: the block starts
// one byte larger, so that a file that grew since it was measured fills it
// and is still read whole, and a read that stops short at that size has
// seen the end. A regular file (`regular`, of any size, 0 too) that has
// given kMostPastItsSize bytes past `expected` and is not at its end fails
// with EFBIG. Nothing is held unless the whole input was read.
template <typename ReadSome>
HostResult<LoadEnd> ReadToEnd(std::size_t expected, bool regular, InputBytes& into,
                              const std::function<bool()>& stopped, ReadSome readSome) {
  const std::size_t most = !regular || expected > SIZE_MAX - kMostPastItsSize ? SIZE_MAX : expected + kMostPastItsSize;
  std::size_t capacity = expected != 0 ? expected + 1 : 0;
  char* block = capacity != 0 ? static_cast<char*>(std::malloc(capacity)) : nullptr;
  if (capacity != 0 && block == nullptr) return {LoadEnd::kNoMemory, {}};
  if (capacity >= kLargePageBlock) AdviseLargePages(block, capacity);
  std::size_t used = 0;
  for (;;) {
    if (stopped && stopped()) {
      std::free(block);
      return {LoadEnd::kStopped, {}};
    }
    if (used == capacity) {
      if (used == most) {
        std::free(block);
        return {LoadEnd::kReadError, HostError::Errno(EFBIG)};
      }
      std::size_t grown = capacity < kFirstBlock ? kFirstBlock : capacity * 2;
      if (grown > most && capacity < most) grown = most;
      char* larger = grown < capacity ? nullptr : static_cast<char*>(std::realloc(block, grown));
      if (larger == nullptr) {  // no memory, or no size left to ask for
        std::free(block);
        return {LoadEnd::kNoMemory, {}};
      }
      block = larger;
      capacity = grown;
      if (capacity >= kLargePageBlock) AdviseLargePages(block + used, capacity - used);
    }
    const std::size_t room = capacity - used < kMostPerRead ? capacity - used : kMostPerRead;
    int error = 0;
    const long long got = readSome(block + used, room, error);
    if (got > 0) {
      used += static_cast<std::size_t>(got);
      // A file of the size it was measured at, read in full by a read that
      // had room for more: that read saw its end, and none more is needed.
      if (expected != 0 && used == expected && used < capacity) break;
    } else if (got == 0 && error != 0) {
      std::free(block);
      return {LoadEnd::kReadError, HostError::Errno(error)};
    } else if (got == 0) {
      break;
    }
  }
  if (used == 0) {
    std::free(block);
    return {LoadEnd::kWhole, {}};
  }
  into.block = block;
  into.data = reinterpret_cast<const uint8_t*>(block);
  into.size = used;
  return {LoadEnd::kWhole, {}};
}

}  // namespace zelk::detail::input_block
