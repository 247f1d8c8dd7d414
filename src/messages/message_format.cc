/*
 * Formats a message text in one pass, handing each stretch of output to a writer callback as soon
 * as it is known. Plain text up to the next percent sign goes out in one piece; then one
 * conversion is parsed and either filled from the argument list or echoed from the text. The
 * overload that returns a string runs the same pass with a writer that appends to its result.
 */
#include "messages/message_format.h"

#include <climits>
#include <cstring>
#include <string_view>

namespace zelk::detail {

namespace {

bool IsFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number at `p`; false when it exceeds INT_MAX.
bool ReadNumber(const char*& p, std::size_t& value) {
  // Digits past the limit are still consumed, so the caller's pointer ends after the whole number
  // and the conversion can be echoed complete. No digits at all reads as 0 and succeeds.
  value = 0;
  bool fits = true;
  while (IsDigit(*p)) {
    if (fits) {
      value = value * 10 + static_cast<std::size_t>(*p - '0');
      if (value > static_cast<std::size_t>(INT_MAX)) fits = false;
    }
    ++p;
  }
  return fits;
}

void Pad(MessageWriter write, void* sink, std::size_t count) {
  static const char kSpaces[] = "                                ";
  constexpr std::size_t kChunk = sizeof kSpaces - 1;
  while (count > 0) {
    std::size_t n = count < kChunk ? count : kChunk;
    write(sink, kSpaces, n);
    count -= n;
  }
}

void AppendToString(void* sink, const char* bytes, std::size_t count) {
  static_cast<std::string*>(sink)->append(bytes, count);
}

}  // namespace

void FormatMessage(const char* format, std::span<const char* const> args, MessageWriter write, void* sink) {
  const char* const* nextArg = args.data();
  const char* const* lastArg = args.data() + args.size();
  const char* p = format;
  std::size_t paddingLeft = kMaxPadding;
  while (*p != '\0') {
    const char* percent = std::strchr(p, '%');
    if (percent == nullptr) {
      write(sink, p, std::strlen(p));
      return;
    }
    if (percent > p) write(sink, p, static_cast<std::size_t>(percent - p));

    // Parse one conversion: flags, width, precision, then the letter.
    const char* q = percent + 1;
    bool leftAlign = false;
    for (; IsFlag(*q); ++q)
      if (*q == '-') leftAlign = true;
    std::size_t width = 0, precision = 0;
    bool hasPrecision = false;
    bool inRange = ReadNumber(q, width);
    if (*q == '.') {
      ++q;
      hasPrecision = true;
      // ReadNumber stands before the && so that the precision is consumed even when the width was
      // already out of range.
      inRange = ReadNumber(q, precision) && inRange;
    }
    const char letter = *q;
    // Stepping over the terminator would send the loop past the end of the text, so the pass stops
    // here.
    if (letter == '\0') {  // the text ends inside the conversion
      write(sink, percent, static_cast<std::size_t>(q - percent));
      return;
    }
    p = q + 1;

    if (letter == '%' && inRange) {
      write(sink, "%", 1);
    } else if (letter == 's' && inRange && nextArg != lastArg) {
      const char* text = *nextArg++;
      if (text == nullptr) text = "(null)";
      std::size_t length = 0;
      while (text[length] != '\0' && (!hasPrecision || length < precision)) ++length;
      // "%5s" with "ab" gives 3 spaces; a text longer than its width gets 0, where the unsigned
      // subtraction would wrap.
      std::size_t fill = width > length ? width - length : 0;
      if (fill > paddingLeft) fill = paddingLeft;
      paddingLeft -= fill;
      if (!leftAlign) Pad(write, sink, fill);
      write(sink, text, length);
      if (leftAlign) Pad(write, sink, fill);
    } else {
      write(sink, percent, static_cast<std::size_t>(p - percent));
    }
  }
}

std::string FormatMessage(const char* format, std::span<const char* const> args) {
  std::string out;
  FormatMessage(format, args, AppendToString, &out);
  return out;
}

}  // namespace zelk::detail
