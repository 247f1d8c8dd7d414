// Numbers and sizes as a person writes them, read and shown: the score's
// limit as typed (--max-score) and as a diagnostic gives it. Defined in
// sizes.cc.
#pragma once

#include <cstdint>
#include <string>

// 1234567 as "1,234,567".
std::string GroupDigits(uint64_t value);

// A limit as the user may have typed it: "1 GiB", "300 MiB", "1500 bytes".
std::string ExactSize(uint64_t bytes);

// A size for --max-score: decimal digits, then optionally K, M, G or T
// (any case, powers of 1024, each may be followed by "B" or "iB"). False when
// `text` is anything else or too large for 64 bits.
bool ReadSize(const char* text, uint64_t& bytes);
