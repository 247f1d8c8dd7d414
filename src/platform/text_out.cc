#include "platform/text_out.h"

#include <cerrno>
#include <cstring>

namespace zelk::detail {

void TextOut::Attach(std::FILE* stream) {
  file = stream;
  writer = nullptr;
  writerSink = nullptr;
  failed = false;
  error = 0;
  used = 0;
  outputTotal = 0;
}

void TextOut::Attach(Writer write, void* sink) {
  Attach(nullptr);
  writer = write;
  writerSink = sink;
}

void TextOut::Drain() {
  if (used == 0) return;
  std::size_t count = used;
  // Emptied first: a writer may end the conversion and not come back.
  used = 0;
  errno = 0;
  bool taken = writer != nullptr ? writer(writerSink, buffer, count)
                                 : file != nullptr && std::fwrite(buffer, 1, count, file) == count;
  if (taken) outputTotal += count;
  else Fail();
}

void TextOut::PutOutput(const char* bytes, std::size_t count) {
  // A few bytes join the buffer; a whole buffer's worth goes to the stream
  // as it stands, after what the buffer holds.
  if (count <= kCapacity - used && count < kCapacity / 4) {
    std::memcpy(buffer + used, bytes, count);
    used += count;
    return;
  }
  Drain();
  errno = 0;
  bool taken = writer != nullptr ? writer(writerSink, bytes, count)
                                 : file != nullptr && std::fwrite(bytes, 1, count, file) == count;
  if (taken) outputTotal += count;
  else Fail();
}

// A write error may show at once, at a flush or only at the close (a file
// system that writes late): the first one's reason is kept.
void TextOut::Fail() {
  if (!failed) error = errno;
  failed = true;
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

void TextOut::WriteLong(std::string_view text) {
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

// Up to 20 digits and a sign.
constexpr std::size_t kMaxNumber = 21;

int DigitCount(uint64_t value) {
  int count = 1;
  for (;;) {
    if (value < 10) return count;
    if (value < 100) return count + 1;
    if (value < 1000) return count + 2;
    if (value < 10000) return count + 3;
    value /= 10000;
    count += 4;
  }
}

// Writes the decimal digits of `value` backwards, ending just before `end`,
// two at a time.
void WriteDigits(uint64_t value, char* end, const char* pairs) {
  while (value >= 100) {
    unsigned pair = static_cast<unsigned>(value % 100);
    value /= 100;
    end -= 2;
    std::memcpy(end, pairs + 2 * pair, 2);
  }
  if (value >= 10) {
    std::memcpy(end - 2, pairs + 2 * value, 2);
  } else {
    end[-1] = static_cast<char>('0' + value);
  }
}

}  // namespace

void TextOut::Spaces(int count) {
  while (count > 0) {
    if (used == kCapacity) Drain();
    std::size_t room = kCapacity - used;
    std::size_t n = static_cast<std::size_t>(count) < room ? static_cast<std::size_t>(count) : room;
    std::memset(buffer + used, ' ', n);
    used += n;
    count -= static_cast<int>(n);
  }
}

// The digits of `magnitude`, a minus sign before them if `negative`, and
// spaces before that to fill `width` columns.
void TextOut::Number(uint64_t magnitude, bool negative, int width) {
  int digits = DigitCount(magnitude);
  int length = digits + (negative ? 1 : 0);
  if (width > length) {
    int pad = width - length;
    // The usual widths (3 and 5) need at most four spaces: one store.
    if (pad <= 8 && kCapacity - used >= 8 + kMaxNumber) {
      std::memcpy(buffer + used, "        ", 8);
      used += static_cast<std::size_t>(pad);
    } else {
      Spaces(pad);
    }
  }
  if (kCapacity - used < kMaxNumber) Drain();
  Commit(LargeNumberAt(buffer + used, magnitude, negative));
}

char* TextOut::LargeNumberAt(char* p, uint64_t magnitude, bool negative) {
  if (negative) *p++ = '-';
  int digits = DigitCount(magnitude);
  WriteDigits(magnitude, p + digits, kDigitPairs);
  return p + digits;
}

void TextOut::Unsigned(uint64_t value) { Number(value, false, 0); }

void TextOut::Signed(int64_t value) {
  if (value >= 0) Put('+');
  Dec(value);
}

bool TextOut::Flush() {
  Drain();
  errno = 0;
  if (file != nullptr && std::fflush(file) != 0) Fail();
  return !failed;
}

bool TextOut::Close() {
  bool ok = Flush();
  errno = 0;
  if (file != nullptr && std::fclose(file) != 0) {
    Fail();
    ok = false;
  }
  file = nullptr;
  return ok;
}

}  // namespace zelk::detail
