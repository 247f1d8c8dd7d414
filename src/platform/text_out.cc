#include "platform/text_out.h"

#include <cstring>

#ifdef ZELK_FUZZING
#include "platform/process_exit.h"
#endif

void TextOut::Attach(std::FILE* stream) {
  file = stream;
  failed = false;
  used = 0;
#ifdef ZELK_FUZZING
  outputTotal = 0;
#endif
}

void TextOut::Drain() {
  if (used == 0) return;
#ifdef ZELK_FUZZING
  outputTotal += used;
  if (outputLimit != 0 && outputTotal > outputLimit) {
    used = 0;
    outputLimit = 0;
    ExitProcess(1);
  }
#endif
  if (file == nullptr || std::fwrite(buffer, 1, used, file) != used) failed = true;
  used = 0;
}

// Copies bytes that hold no LF into the buffer.
void TextOut::Raw(const char* bytes, std::size_t count) {
  while (count > 0) {
    if (used == kCapacity) Drain();
    std::size_t room = kCapacity - used;
    std::size_t n = count < room ? count : room;
    std::memcpy(buffer + used, bytes, n);
    used += n;
    bytes += n;
    count -= n;
  }
}

void TextOut::Put(char c) {
  if (used + 2 > kCapacity) Drain();
  if (c == '\n') buffer[used++] = '\r';
  buffer[used++] = c;
}

void TextOut::Write(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const void* hit = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (hit == nullptr) {
      Raw(p, static_cast<std::size_t>(end - p));
      return;
    }
    const char* lf = static_cast<const char*>(hit);
    Raw(p, static_cast<std::size_t>(lf - p));
    Put('\n');
    p = lf + 1;
  }
}

namespace {

// Writes the decimal digits of `magnitude` backwards, ending at `end`;
// returns the first digit.
char* Digits(uint64_t magnitude, char* end) {
  char* p = end;
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  return p;
}

uint64_t Magnitude(int64_t value) {
  return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

}  // namespace

void TextOut::DecWidth(int64_t value, int width) {
  char text[32];
  char* end = text + sizeof text;
  char* p = Digits(Magnitude(value), end);
  if (value < 0) *--p = '-';
  int length = static_cast<int>(end - p);
  if (used + 64 > kCapacity) Drain();
  for (int i = length; i < width; ++i) buffer[used++] = ' ';
  std::memcpy(buffer + used, p, static_cast<std::size_t>(length));
  used += static_cast<std::size_t>(length);
}

void TextOut::Dec(int64_t value) { DecWidth(value, 0); }

void TextOut::Signed(int64_t value) {
  if (value >= 0) Put('+');
  Dec(value);
}

void TextOut::Hex2(unsigned byte) {
  static const char kHex[] = "0123456789ABCDEF";
  if (used + 2 > kCapacity) Drain();
  buffer[used++] = kHex[(byte >> 4) & 0xF];
  buffer[used++] = kHex[byte & 0xF];
}

bool TextOut::Flush() {
  Drain();
  if (file != nullptr && std::fflush(file) != 0) failed = true;
  return !failed;
}

bool TextOut::Close() {
  bool ok = Flush();
  if (file != nullptr && std::fclose(file) != 0) ok = false;
  file = nullptr;
  return ok;
}
