// A buffered text-mode output stream.
//
// The score and the help were written for a host whose text streams turn every
// "\n" into CR LF. This writer does the same on any host: each LF byte that
// passes through it reaches the file as CR LF, and no other byte is changed.
// It also keeps its own large buffer and formats numbers itself, so that a
// score of millions of lines costs one write call per buffer, not per field.
//
// Defined in text_out.cc (the short writers inline here).
#pragma once

#include <cstddef>
#include <cstdint>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace zelk::detail {

namespace text_out_tables {

// 0 to 999 as "%d" (the digits, then their count in the last byte) and as
// "%3d".
struct SmallDecimal {
  char plain[1000][4];
  char width3[1000][4];
};

constexpr SmallDecimal MakeSmallDecimal() {
  SmallDecimal t{};
  for (int v = 0; v < 1000; ++v) {
    char digits[3] = {static_cast<char>('0' + v / 100), static_cast<char>('0' + v / 10 % 10),
                      static_cast<char>('0' + v % 10)};
    int count = v >= 100 ? 3 : v >= 10 ? 2 : 1;
    for (int i = 0; i < count; ++i) t.plain[v][i] = digits[3 - count + i];
    t.plain[v][3] = static_cast<char>(count);
    for (int i = 0; i < 3; ++i) t.width3[v][i] = i < 3 - count ? ' ' : digits[i];
  }
  return t;
}

inline constexpr SmallDecimal kSmallDecimal = MakeSmallDecimal();

}  // namespace text_out_tables

struct TextOut {
  // Takes the bytes the writer hands over (CR LF line ends included); false
  // when they could not be taken, which Flush and Close then report.
  using Writer = bool (*)(void* sink, const char* bytes, std::size_t count);

  // Binds the writer to an open stream (nullptr unbinds). Does not take
  // ownership; Close() closes it.
  void Attach(std::FILE* stream);
  // Binds the writer to a function of the caller's instead.
  void Attach(Writer write, void* sink);
  bool attached() const { return file != nullptr || writer != nullptr; }

  // The writers below keep the fill level in a local while they store into
  // the buffer: a char store may alias `used`, which would otherwise be
  // reloaded after every byte.
  void Put(char c) {
    if (kCapacity - used < 2) Drain();
    std::size_t at = used;
    if (c == '\n') buffer[at++] = '\r';
    buffer[at++] = c;
    used = at;
  }
  void Write(std::string_view text) {
    // Most texts are a few bytes of a command; copying them byte by byte
    // beats a search for LF and a copy call each.
    if (text.size() <= kShortText && kCapacity - used >= 2 * kShortText) {
      std::size_t at = used;
      for (char c : text) {
        if (c == '\n') buffer[at++] = '\r';
        buffer[at++] = c;
      }
      used = at;
      return;
    }
    WriteLong(text);
  }
  // A ready-made field of at most 8 bytes, none of them LF, from a table
  // whose entries are 8 bytes long: one store.
  void Field(const char* entry, std::size_t length) {
    if (kCapacity - used < 8) Drain();
    std::size_t at = used;
    std::memcpy(buffer + at, entry, 8);
    used = at + length;
  }
  // "%ld": a signed number in decimal, no padding.
  void Dec(int64_t value) { DecWidth(value, 0); }
  // "%<width>ld": right-aligned in at least `width` columns.
  void DecWidth(int64_t value, int width) {
    // The commonest fields, 0 to 999 in "%d" and "%3d" (velocities, values,
    // short steps, track numbers), come ready-made from a table: one 4-byte
    // copy. `width` is a constant at nearly every call, so only one of these
    // tests remains there.
    if (static_cast<uint64_t>(value) < 1000 && (width == 0 || width == 3) && kCapacity - used >= 4) {
      Commit(TableNumberAt(buffer + used, static_cast<unsigned>(value), width));
      return;
    }
    if (value > -10000 && value < 10000 && width <= 8 && kCapacity - used >= 8) {
      SmallNumber(static_cast<unsigned>(value < 0 ? -value : value), value < 0, width);
    } else {
      Number(value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value), value < 0, width);
    }
  }
  // A writer of a whole item of at most `room` bytes asks for the room once,
  // stores through the cursor with the *At writers below, and hands the
  // cursor back: one test of the room for the item instead of one a field.
  char* Reserve(std::size_t room) {
    if (kCapacity - used < room) Drain();
    return buffer + used;
  }
  void Commit(const char* end) { used = static_cast<std::size_t>(end - buffer); }
  // The room each *At writer may store into (more than it keeps).
  static constexpr std::size_t kCharRoom = 2;
  static constexpr std::size_t kFieldRoom = 8;
  static constexpr std::size_t kNumberRoom = 24;
  // Write at a cursor, for a text of at most kTextRoom / 2 bytes (each LF
  // takes two).
  static char* TextAt(char* p, std::string_view text) {
    for (char c : text) p = CharAt(p, c);
    return p;
  }
  static constexpr std::size_t kTextRoom = 2 * 32;
  // Put at a cursor.
  static char* CharAt(char* p, char c) {
    if (c == '\n') *p++ = '\r';
    *p++ = c;
    return p;
  }
  // Field at a cursor.
  static char* FieldAt(char* p, const char* entry, std::size_t length) {
    std::memcpy(p, entry, 8);
    return p + length;
  }
  // DecWidth at a cursor, for a width of at most 5 (a number of five
  // columns or more needs no padding there).
  static char* DecAt(char* p, int64_t value, int width) {
    if (static_cast<uint64_t>(value) < 1000 && (width == 0 || width == 3)) {
      return TableNumberAt(p, static_cast<unsigned>(value), width);
    }
    if (value > -10000 && value < 10000) {
      return SmallNumberAt(p, static_cast<unsigned>(value < 0 ? -value : value), value < 0, width);
    }
    return LargeNumberAt(p, value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value), value < 0);
  }

  // "%lu": an unsigned number in decimal, no padding.
  void Unsigned(uint64_t value);
  // "%02X" of the low 8 bits: two upper-case hexadecimal digits.
  void Hex2(unsigned byte) {
    if (kCapacity - used < 2) Drain();
    std::size_t at = used;
    buffer[at] = kHexDigits[(byte >> 4) & 0xF];
    buffer[at + 1] = kHexDigits[byte & 0xF];
    used = at + 2;
  }
  // "%+ld": always with a sign.
  void Signed(int64_t value);

  // Bytes in the form the stream takes (another TextOut's output, its line
  // ends CR LF already), as they stand.
  void PutOutput(const char* bytes, std::size_t count);

  // Hands the buffer to the stream and flushes it. False once any write has
  // failed on this stream.
  bool Flush();
  // Flushes and closes the stream. False if anything written was lost.
  bool Close();

  std::FILE* file = nullptr;
  Writer writer = nullptr;
  void* writerSink = nullptr;
  bool failed = false;
  int error = 0;  // errno of the first failed write, flush or close; 0 when none said why
  std::size_t used = 0;
  std::size_t outputTotal = 0;  // bytes the stream or writer took since Attach
  static constexpr std::size_t kCapacity = 1 << 18;
  char buffer[kCapacity];

 private:
  static constexpr std::size_t kShortText = kTextRoom / 2;
  static constexpr char kHexDigits[] = "0123456789ABCDEF";

  void Drain();
  void Fail();
  void Raw(const char* bytes, std::size_t count);
  void WriteLong(std::string_view text);
  void Spaces(int count);
  void Number(uint64_t magnitude, bool negative, int width);

  // -9999 to 9999 in a field of at most 8 columns, with 8 bytes of room:
  // nearly every number of a score (pitch bends are often negative). The
  // field is built in one 64-bit word, without a branch on the number of
  // digits, whose pattern no predictor learns: the four digits of the
  // magnitude (leading zeros included) in bytes 4 to 7, the bytes before the
  // number's own digits turned into spaces, the one just before them into
  // "-" for a negative number, and the field's bytes shifted to the start of
  // the word, which is stored whole.
  void SmallNumber(unsigned value, bool negative, int width) {
    if constexpr (std::endian::native != std::endian::little) {
      Number(value, negative, width);
    } else {
      Commit(SmallNumberAt(buffer + used, value, negative, width));
    }
  }
  // The same at a cursor, with 8 bytes of room.
  static char* SmallNumberAt(char* p, unsigned value, bool negative, int width) {
    if constexpr (std::endian::native != std::endian::little) {
      int length = 1 + (value >= 10) + (value >= 100) + (value >= 1000) + (negative ? 1 : 0);
      for (; width > length; --width) *p++ = ' ';
      return LargeNumberAt(p, value, negative);
    } else {
      // Assembled in a register: stored as bytes and loaded as a word, it
      // would stall on the failed store-to-load forwarding.
      uint16_t high, low;
      std::memcpy(&high, kDigitPairs + 2 * (value / 100), 2);
      std::memcpy(&low, kDigitPairs + 2 * (value % 100), 2);
      uint64_t word = 0x20202020u | uint64_t{high} << 32 | uint64_t{low} << 48;
      int digits = 1 + (value >= 10) + (value >= 100) + (value >= 1000);
      uint64_t keep = ~uint64_t{0} << (8 * (8 - digits));
      word = (word & keep) | (0x2020202020202020u & ~keep);
      int sign = negative ? 1 : 0;
      word ^= static_cast<uint64_t>(sign * (0x2D ^ 0x20)) << (8 * (7 - digits));  // " " to "-"
      int length = digits + sign;
      int field = width > length ? width : length;
      word >>= 8 * (8 - field);
      std::memcpy(p, &word, 8);
      return p + field;
    }
  }
  // 0 to 999 from the table, in "%d" (width 0) or "%3d", with 4 bytes of
  // room.
  static char* TableNumberAt(char* p, unsigned value, int width) {
    const auto& table = text_out_tables::kSmallDecimal;
    const char* entry = width == 0 ? table.plain[value] : table.width3[value];
    std::memcpy(p, entry, 4);
    return p + (width == 0 ? entry[3] : 3);
  }
  // The digits of `magnitude` with a minus sign before them if `negative`,
  // no padding, with 21 bytes of room (text_out.cc).
  static char* LargeNumberAt(char* p, uint64_t magnitude, bool negative);

  // "00" to "99": two digits at a time.
  static constexpr char kDigitPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
};

}  // namespace zelk::detail
