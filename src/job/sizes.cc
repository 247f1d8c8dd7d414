// Numbers and sizes as a person writes them.
#include "job/sizes.h"

// Turns byte counts into grouped, unit-labelled text and parses typed sizes into bytes; the size
// formatter passes its reduced number through the digit grouping.
std::string GroupDigits(uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string ExactSize(uint64_t bytes) {
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  int unit = -1;
  // Divides only while nothing is lost: 1536 MiB stays "1,536 MiB". The 1024 bound also keeps 0 at
  // "0 bytes".
  while (unit < 3 && bytes >= 1024 && bytes % 1024 == 0) {
    bytes /= 1024;
    ++unit;
  }
  return GroupDigits(bytes) + " " + (unit < 0 ? (bytes == 1 ? "byte" : "bytes") : kUnits[unit]);
}

bool ReadSize(const char* text, uint64_t& bytes) {
  if (*text < '0' || *text > '9') return false;
  uint64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    // Checked before multiplying, leaving room for a digit up to 9, so the sum cannot wrap.
    if (value > (UINT64_MAX - 9) / 10) return false;
    value = value * 10 + static_cast<uint64_t>(*text - '0');
  }
  int shift = 0;
  switch (*text) {
    case 'K': case 'k': shift = 10; break;
    case 'M': case 'm': shift = 20; break;
    case 'G': case 'g': shift = 30; break;
    case 'T': case 't': shift = 40; break;
    case '\0': break;
    default: return false;
  }
  if (shift != 0) {
    ++text;
    // "1G", "1GB" and "1GiB" are all 2^30 bytes.
    if ((text[0] == 'i' || text[0] == 'I') && (text[1] == 'B' || text[1] == 'b')) text += 2;
    else if (text[0] == 'B' || text[0] == 'b') ++text;
  }
  // Leftover characters fail, as in "1Gi". The limit is tested before shifting: 16777215T fits,
  // 16777216T does not. `bytes` is written only on success.
  if (*text != '\0' || value > (UINT64_MAX >> shift)) return false;
  bytes = value << shift;
  return true;
}
