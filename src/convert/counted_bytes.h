// The reader's variable-length quantities and counted runs over bytes in
// memory, for the scans that run ahead of the passes (the format 0 index,
// the walk that finds each pass's start).
#pragma once

#include <cstdint>

namespace zelk::detail {

// Shifts further 7-bit groups into `value` while the byte read has its top
// bit set, as the reader's variable-length quantities do (bits pushed past
// bit 31 are lost). False where the input ends first.
inline bool TakeQuantity(const uint8_t*& p, const uint8_t* end, uint32_t& value) {
  uint8_t byte;
  do {
    if (p == end) return false;
    byte = *p++;
    value = (value << 7) | (byte & 0x7Fu);
  } while (byte & 0x80);
  return true;
}

// A counted run as SkipBytes reads it: the rest of the length, then the
// bytes. False where the input ends first.
inline bool SkipCounted(const uint8_t*& p, const uint8_t* end, uint8_t first) {
  uint32_t length = first;
  if (first & 0x80) {
    length = first & 0x7Fu;
    if (!TakeQuantity(p, end, length)) return false;
  }
  int32_t count = static_cast<int32_t>(length);
  if (count <= 0) return true;
  if (end - p < count) return false;
  p += count;
  return true;
}

}  // namespace zelk::detail
