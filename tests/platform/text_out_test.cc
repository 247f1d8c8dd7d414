/*
 * Checks the buffered text writer TextOut by the bytes that reach a file. The number formatters
 * are compared with what snprintf makes of the same values, over full 16-bit ranges, limits and
 * samples. Further tests place writes around the buffer's edge, send texts longer than the buffer,
 * and turn LF into CR LF. The failure tests write to a device that refuses data and follow the
 * error through Flush, Close and a new Attach. In every test the order is Attach, writes, then
 * Close, and a file is read back only after Close.
 */
#include "platform/text_out.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/scratch_file.h"

using namespace zelk::detail;

namespace {

// A TextOut writing into memory; Finish() closes it and gives the bytes that
// reached the stream.
class Capture {
 public:
  Capture() : out_(std::make_unique<TextOut>()) { out_->Attach(file_.Open("wb")); }
  ~Capture() {
    // Finish() has already closed and detached the writer, so this acts only when a test ends
    // without calling it.
    if (out_->attached()) out_->Close();
  }
  TextOut& out() { return *out_; }
  std::string Finish() {
    // Close comes before the file is read, as the last bytes may still be in the writer's buffer.
    EXPECT_TRUE(out_->Close());
    return file_.Contents();
  }

 private:
  // Declared before out_, so the file is destroyed after the writer that uses it.
  ScratchFile file_;
  std::unique_ptr<TextOut> out_;  // 256 KiB: not on the stack
};

template <typename T>
std::string Printf(const char* format, T value) {
  // snprintf cuts longer results to 127 characters; the widest format used here asks for 40.
  char text[128];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Writes every value through `write`, each followed by "|", and compares the
// pieces with what `printf` makes of the same values; reports the first few
// values that differ.
template <typename T>
void ExpectSame(const char* name, const std::vector<T>& values, const std::function<void(TextOut&, T)>& write,
                const std::function<std::string(T)>& printf) {
  // All values go through one writer, so the numbers also cross buffer boundaries. The bar can
  // separate them because no formatted number contains one.
  Capture capture;
  for (T v : values) {
    write(capture.out(), v);
    capture.out().Put('|');
  }
  std::string got = capture.Finish();
  std::size_t at = 0;
  int reported = 0;
  for (T v : values) {
    std::size_t bar = got.find('|', at);
    // Ends this function at once, since the remaining pieces could not be matched to their values.
    ASSERT_NE(bar, std::string::npos) << name << ": output ends early, at value " << v;
    std::string piece = got.substr(at, bar - at);
    std::string want = printf(v);
    // The count rises only on a mismatch, so the first five are reported and the rest stay silent.
    if (piece != want && reported++ < 5) ADD_FAILURE() << name << "(" << v << "): \"" << piece << "\", printf gives \"" << want << "\"";
    at = bar + 1;
  }
  EXPECT_EQ(at, got.size()) << name << ": bytes after the last value";
}

// Every 16-bit value, signed and unsigned: -65536 to 65535.
std::vector<int64_t> SixteenBitValues() {
  std::vector<int64_t> values;
  for (int64_t v = -65536; v <= 65535; ++v) values.push_back(v);
  return values;
}

// Around every power of ten, the 32-bit and 64-bit limits, and a fixed sample
// of 32-bit values.
std::vector<int64_t> EdgeAndSampleValues() {
  std::vector<int64_t> values;
  // The check sits after the pushes and before the multiplication: 10^18 is still used, then the
  // loop ends because 10^19 would overflow int64_t.
  for (int64_t power = 1;; power *= 10) {  // 1 to 10^18
    for (int64_t d = -2; d <= 2; ++d) {
      values.push_back(power + d);
      values.push_back(-power + d);
    }
    if (power > std::numeric_limits<int64_t>::max() / 10) break;
  }
  for (int64_t v : {int64_t{INT32_MIN}, int64_t{INT32_MIN} + 1, int64_t{INT32_MAX}, int64_t{INT32_MAX} - 1,
                    int64_t{UINT32_MAX}, int64_t{INT16_MIN}, int64_t{INT16_MAX}, std::numeric_limits<int64_t>::min(),
                    std::numeric_limits<int64_t>::min() + 1, std::numeric_limits<int64_t>::max()}) {
    values.push_back(v);
  }
  // The fixed seed gives the same values on each run, so a failure can be repeated. The cast to
  // int32_t makes the upper half of the generator's range negative.
  std::mt19937 random(20240611);
  for (int i = 0; i < 200000; ++i) values.push_back(static_cast<int32_t>(random()));
  return values;
}

// Pairs a printf format with the TextOut call that must give the same text; the format also names
// the pair in failure messages.
struct SignedFormatter {
  const char* format;
  std::function<void(TextOut&, int64_t)> write;
};

// The sign counts towards the width, so -7 in width 3 is " -7", and a longer number is not cut.
// With "%+" a zero becomes "+0".
const SignedFormatter kSignedFormatters[] = {
    {"%3" PRId64, [](TextOut& out, int64_t v) { out.DecWidth(v, 3); }},
    {"%5" PRId64, [](TextOut& out, int64_t v) { out.DecWidth(v, 5); }},
    {"%" PRId64, [](TextOut& out, int64_t v) { out.Dec(v); }},
    {"%+" PRId64, [](TextOut& out, int64_t v) { out.Signed(v); }},
};

void ExpectSignedFormatters(const std::vector<int64_t>& values) {
  for (const SignedFormatter& f : kSignedFormatters) {
    ExpectSame<int64_t>(f.format, values, f.write, [&](int64_t v) { return Printf(f.format, v); });
  }
}

TEST(TextOut, DecimalFormattersMatchPrintfForEverySixteenBitValue) { ExpectSignedFormatters(SixteenBitValues()); }

TEST(TextOut, DecimalFormattersMatchPrintfAtEdgesAndOnSampledThirtyTwoBitValues) {
  ExpectSignedFormatters(EdgeAndSampleValues());
}

TEST(TextOut, UnsignedMatchesPrintf) {
  std::vector<uint64_t> values;
  for (uint64_t v = 0; v <= 65535; ++v) values.push_back(v);
  // The cast wraps negative samples into the upper 32-bit range: -1 becomes 4294967295.
  for (int64_t v : EdgeAndSampleValues()) values.push_back(static_cast<uint32_t>(v));
  for (uint64_t v : {uint64_t{UINT32_MAX}, uint64_t{1} << 32, std::numeric_limits<uint64_t>::max()}) values.push_back(v);
  // "%lu" is only the label in messages; the expected text comes from PRIu64, which fits uint64_t
  // on every host.
  ExpectSame<uint64_t>(
      "%lu", values, [](TextOut& out, uint64_t v) { out.Unsigned(v); },
      [](uint64_t v) { return Printf("%" PRIu64, v); });
}

TEST(TextOut, Hex2MatchesPrintfForEveryByte) {
  std::vector<unsigned> values;
  for (unsigned v = 0; v <= 255; ++v) values.push_back(v);
  ExpectSame<unsigned>(
      "%02X", values, [](TextOut& out, unsigned v) { out.Hex2(v); }, [](unsigned v) { return Printf("%02X", v); });
}

TEST(TextOut, WidthsBeyondTheUsualOnesMatchPrintf) {
  for (int width : {0, 1, 2, 4, 6, 7, 8, 9, 12, 21, 40}) {
    // Width 0 gives "%0" before the conversion, which printf takes as a flag without a width, so
    // the plain number is expected.
    std::string format = "%" + std::to_string(width) + PRId64;
    std::vector<int64_t> values = {0, 7, -7, 99, 9999, 10000, -10000, 123456789, INT32_MIN};
    ExpectSame<int64_t>(
        format.c_str(), values, [&](TextOut& out, int64_t v) { out.DecWidth(v, width); },
        [&](int64_t v) { return Printf(format.c_str(), v); });
  }
}

TEST(TextOut, EveryLineFeedBecomesCarriageReturnLineFeed) {
  // A lone CR, a NUL and bytes above 0x7F pass unchanged.
  static const char kOthers[] = "\r alone, NUL \0 and \xE9\xFF pass";
  // The explicit length keeps the NUL inside the text and leaves out the literal's terminator.
  const std::string_view others(kOthers, sizeof kOthers - 1);
  Capture capture;
  capture.out().Write("a\nb\n\n");
  capture.out().Put('\n');
  capture.out().Write(others);
  capture.out().Write(std::string(100, '\n') + "long");  // beyond the short-text path
  std::string want = "a\r\nb\r\n\r\n\r\n" + std::string(others);
  for (int i = 0; i < 100; ++i) want += "\r\n";
  EXPECT_EQ(capture.Finish(), want + "long");
}

// A line end, a number and a long text each written with the buffer filled
// to every position around its edge: nothing is lost, doubled or split.
TEST(TextOut, WritesAtTheBufferEdge) {
  const std::size_t edge = TextOut::kCapacity;
  // Starting 40 bytes below the edge lets the 30-character padded number first fit whole, then
  // straddle the edge, then begin at or past it.
  for (std::size_t fill = edge - 40; fill <= edge + 2; ++fill) {
    std::string filler(fill, 'a');
    struct Step {
      const char* what;
      std::function<void(TextOut&)> write;
      std::string want;
    };
    const Step steps[] = {
        {"Put LF", [](TextOut& out) { out.Put('\n'); }, "\r\n"},
        {"Write LF", [](TextOut& out) { out.Write("x\ny"); }, "x\r\ny"},
        {"DecWidth 3", [](TextOut& out) { out.DecWidth(7, 3); }, "  7"},
        {"Dec 999", [](TextOut& out) { out.Dec(999); }, "999"},
        {"Dec 4567", [](TextOut& out) { out.Dec(4567); }, "4567"},
        {"DecWidth 5", [](TextOut& out) { out.DecWidth(42, 5); }, "   42"},
        {"DecWidth -5", [](TextOut& out) { out.DecWidth(-8192, 5); }, "-8192"},
        {"Dec", [](TextOut& out) { out.Dec(-1234567890123); }, "-1234567890123"},
        {"Hex2", [](TextOut& out) { out.Hex2(0xAB); }, "AB"},
        {"wide", [](TextOut& out) { out.DecWidth(5, 30); }, std::string(29, ' ') + "5"},
        {"long Write", [](TextOut& out) { out.Write(std::string(50, 'b') + "\n" + std::string(50, 'c')); },
         std::string(50, 'b') + "\r\n" + std::string(50, 'c')},
    };
    for (const Step& step : steps) {
      // A fresh writer for each step makes the fill exact, with nothing left from the step before.
      Capture capture;
      capture.out().Write(filler);
      step.write(capture.out());
      // The full stop shows that the next write lands directly behind the item.
      capture.out().Put('.');
      std::string got = capture.Finish();
      EXPECT_EQ(got, filler + step.want + ".") << step.what << " after " << fill << " bytes";
    }
  }
}

TEST(TextOut, TextsLongerThanTheBufferArriveWhole) {
  std::string text;
  std::string want;
  // The letter changes from line to line, so a lost, repeated or swapped block shows in the
  // comparison.
  for (int i = 0; i < 3 * static_cast<int>(TextOut::kCapacity) / 1000; ++i) {
    std::string line = std::string(999, static_cast<char>('a' + i % 26));
    text += line + "\n";
    want += line + "\r\n";
  }
  Capture capture;
  capture.out().Write(text);
  capture.out().DecWidth(1, 100000);  // a padding wider than the buffer
  EXPECT_EQ(capture.Finish(), want + std::string(99999, ' ') + "1");
}

TEST(TextOut, FlushAndCloseReportSuccess) {
  Capture capture;
  capture.out().Write("line\n");
  EXPECT_TRUE(capture.out().Flush());
  // The text appears once: what Flush sent out is not written again by Close.
  EXPECT_EQ(capture.Finish(), "line\r\n");
}

TEST(TextOut, WriteFailureIsReported) {
  // This Linux device opens normally and fails writes for lack of space, so the error shows only
  // once data leaves the buffers.
  std::FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "/dev/full is not available on this host";
  auto out = std::make_unique<TextOut>();
  out->Attach(full);
  out->Write("a score that cannot be written\n");
  EXPECT_FALSE(out->Flush());
  out->Write("more\n");
  EXPECT_FALSE(out->Flush()) << "a failure stays reported";
  EXPECT_FALSE(out->Close());
  // A failed Close still detaches the stream, which leaves the object free for another Attach.
  EXPECT_FALSE(out->attached());
}

TEST(TextOut, FailureWhileTheBufferDrainsIsReportedAtClose) {
  std::FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "/dev/full is not available on this host";
  auto out = std::make_unique<TextOut>();
  out->Attach(full);
  // Each number takes exactly five characters, 500,000 bytes in all. No Flush is called, so an
  // error met on the way must be remembered until Close.
  for (int i = 0; i < 100000; ++i) out->DecWidth(i, 5);  // several buffers' worth
  EXPECT_FALSE(out->Close());
}

TEST(TextOut, AttachStartsAfresh) {
  std::FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "/dev/full is not available on this host";
  auto out = std::make_unique<TextOut>();
  out->Attach(full);
  out->Write("lost");
  EXPECT_FALSE(out->Close());
  ScratchFile file;
  // The same object is used again: neither the earlier failure nor the text "lost" may carry over
  // into the new stream.
  out->Attach(file.Open("wb"));
  out->Write("kept\n");
  EXPECT_TRUE(out->Close());
  EXPECT_EQ(file.Contents(), "kept\r\n");
}

}  // namespace
