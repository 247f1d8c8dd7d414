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

  void Put(char c);
  void Write(std::string_view text);
  // "%ld": a 32-bit signed number in decimal, no padding.
  void Dec(int64_t value);
  // "%<width>d": right-aligned in at least `width` columns.
  void DecWidth(int64_t value, int width);
  // "%lu" for 32-bit unsigned numbers.
  void Unsigned(uint64_t value) { Dec(static_cast<int64_t>(value)); }
  // "%02X": two upper-case hexadecimal digits.
  void Hex2(unsigned byte);
  // "%+d": always with a sign.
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
  void Drain();
  void Raw(const char* bytes, std::size_t count);
};
