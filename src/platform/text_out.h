// A buffered text-mode output stream.
//
// The score and the help were written for a host whose text streams turn every
// "\n" into CR LF. This writer does the same on any host: each LF byte that
// passes through it reaches the file as CR LF, and no other byte is changed.
// It also keeps its own large buffer and formats numbers itself, so that a
// score of millions of lines costs one write call per buffer, not per field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

struct TextOut {
  // Binds the writer to an open stream (nullptr unbinds). Does not take
  // ownership; Close() closes it.
  void Attach(std::FILE* stream);
  bool attached() const { return file != nullptr; }

  void Put(char c) {
    if (kCapacity - used < 2) Drain();
    if (c == '\n') buffer[used++] = '\r';
    buffer[used++] = c;
  }
  void Write(std::string_view text) {
    // Most texts are a few bytes of a command; copying them byte by byte
    // beats a search for LF and a copy call each.
    if (text.size() <= kShortText && kCapacity - used >= 2 * kShortText) {
      for (char c : text) {
        if (c == '\n') buffer[used++] = '\r';
        buffer[used++] = c;
      }
      return;
    }
    WriteLong(text);
  }
  // "%ld": a signed number in decimal, no padding.
  void Dec(int64_t value) { DecWidth(value, 0); }
  // "%<width>ld": right-aligned in at least `width` columns.
  void DecWidth(int64_t value, int width);
  // "%lu": an unsigned number in decimal, no padding.
  void Unsigned(uint64_t value);
  // "%02X" of the low 8 bits: two upper-case hexadecimal digits.
  void Hex2(unsigned byte) {
    if (kCapacity - used < 2) Drain();
    buffer[used++] = kHexDigits[(byte >> 4) & 0xF];
    buffer[used++] = kHexDigits[byte & 0xF];
  }
  // "%+ld": always with a sign.
  void Signed(int64_t value);

  // Hands the buffer to the stream and flushes it. False once any write has
  // failed on this stream.
  bool Flush();
  // Flushes and closes the stream. False if anything written was lost.
  bool Close();

  std::FILE* file = nullptr;
  bool failed = false;
  std::size_t used = 0;
#ifdef ZELK_FUZZING
  // Fuzz builds only: a tiny file can ask for millions of measure comments,
  // so the harness may cap the bytes handed to the stream. Past the cap the
  // run ends as a fatal condition would, through ExitProcess(1), and the cap
  // is lifted so that the closing flush does not end it again. 0: no cap.
  std::size_t outputLimit = 0;
  std::size_t outputTotal = 0;  // bytes handed to the stream since Attach
#endif
  static constexpr std::size_t kCapacity = 1 << 16;
  char buffer[kCapacity];

 private:
  static constexpr std::size_t kShortText = 32;
  static constexpr char kHexDigits[] = "0123456789ABCDEF";

  void Drain();
  void Raw(const char* bytes, std::size_t count);
  void WriteLong(std::string_view text);
  void Spaces(int count);
  void Number(uint64_t magnitude, bool negative, int width);
};
