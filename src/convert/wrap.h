// Explicit 32-bit wrap-around for tick arithmetic: the sums are formed in
// unsigned arithmetic and read back as signed numbers, so that a file whose
// times run past 2^31 wraps as 32-bit numbers do, without undefined behaviour.
#pragma once

#include <cstdint>

namespace zelk::detail {

inline int32_t Wrap32(uint32_t value) { return static_cast<int32_t>(value); }
inline int32_t Add32(int32_t a, int32_t b) {
  return Wrap32(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t Sub32(int32_t a, int32_t b) {
  return Wrap32(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
// 16-bit wrap, for values the file format keeps in 16-bit fields.
inline int16_t Wrap16(uint32_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }

// 2 to the power of a time signature's exponent byte, in 16 bits: 15 gives
// -32768, and 16 or more give 0 (no shift of the width or more is made).
inline int16_t BeatUnitOf(uint8_t exponent) { return exponent >= 16 ? int16_t{0} : Wrap16(1u << exponent); }

}  // namespace zelk::detail
