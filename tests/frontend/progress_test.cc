// The progress line, the summary and the sizes of a collection run.

#include "frontend/progress.h"

#include <gtest/gtest.h>

#include "frontend/collection.h"
#include "job/sizes.h"

namespace {

// Pins the wording a collection run shows its user: grouped numbers, sizes and durations, the
// progress line fitted to a terminal width, and the closing summary. The tests compare mostly
// whole strings, so a changed space or unit fails them, and the line's expectations build on the
// formats checked first. The last test covers which names count as MIDI files and how large a
// score may grow by default.
TEST(Progress, Numbers) {
  struct Case {
    uint64_t value;
    const char* digits;
    const char* size;
    const char* exact;
  };
  const Case kCases[] = {
      {0, "0", "0 B", "0 bytes"},
      {1, "1", "1 B", "1 byte"},
      {999, "999", "999 B", "999 bytes"},
      {1000, "1,000", "1000 B", "1,000 bytes"},
      {1024, "1,024", "1.0 KiB", "1 KiB"},
      {1536, "1,536", "1.5 KiB", "1,536 bytes"},
      {2097151, "2,097,151", "1.9 MiB", "2,097,151 bytes"},
      {1048576 * 300, "314,572,800", "300 MiB", "300 MiB"},
      {uint64_t{1} << 30, "1,073,741,824", "1.0 GiB", "1 GiB"},
      {uint64_t{5} << 40, "5,497,558,138,880", "5.0 TiB", "5 TiB"},
      {UINT64_MAX, "18,446,744,073,709,551,615", "16.0 EiB", "18,446,744,073,709,551,615 bytes"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.digits, GroupDigits(c.value));
    // The tenth is cut, not rounded up: 2,097,151 is one byte short of 2 MiB and shows as 1.9 MiB.
    EXPECT_EQ(c.size, ByteSize(c.value)) << c.value;
    // A unit appears here only when nothing is lost: 1,024 is 1 KiB, but 1,536 stays in bytes.
    EXPECT_EQ(c.exact, ExactSize(c.value)) << c.value;
  }
  EXPECT_EQ("0:00", Duration(0));
  EXPECT_EQ("0:59", Duration(59.99));
  EXPECT_EQ("1:01", Duration(61));
  EXPECT_EQ("59:59", Duration(3599));
  EXPECT_EQ("1:00:00", Duration(3600));
  EXPECT_EQ("27:46:40", Duration(100000));
  EXPECT_EQ("0:00", Duration(-5));
}

TEST(Progress, Line) {
  Progress p;
  p.filesDone = 412;
  p.filesTotal = 1000;
  p.bytesDone = 10 << 20;
  p.bytesTotal = 40 << 20;
  p.elapsed = 4;
  // The rate is 412 files / 4 s = 103. The estimate goes by bytes: a quarter took 4 s, so 12 s
  // remain, where the files alone would give under 6 s. The bar goes by files: 0.412 * 40 cells
  // fills 16.
  const std::string facts = "412/1,000 files  10.0 MiB/40.0 MiB  0:04  103 files/s  0:12 left";
  EXPECT_EQ("[################........................] " + facts, ProgressLine(p, 200));
  // Narrower: a shorter bar, then whole facts left out, never a part of
  // one; never the last column.
  EXPECT_EQ("[####.......] " + facts, ProgressLine(p, 79));
  // The line may take 76 characters. The full facts need 64 and the smallest bar, 10 cells with
  // its brackets and space, 13 more: one too many. So the rate goes and the bar widens to 22
  // cells. As the width shrinks further, the elapsed time, the sizes, the bar and the estimate go
  // in that order.
  EXPECT_EQ("[#########.............] 412/1,000 files  10.0 MiB/40.0 MiB  0:04  0:12 left", ProgressLine(p, 77));
  EXPECT_EQ("[####.......] 412/1,000 files  10.0 MiB/40.0 MiB  0:12 left", ProgressLine(p, 60));
  EXPECT_EQ("[#######..........] 412/1,000 files  0:12 left", ProgressLine(p, 47));
  EXPECT_EQ("[####......] 412/1,000 files  0:12 left", ProgressLine(p, 40));
  EXPECT_EQ("412/1,000 files  0:12 left", ProgressLine(p, 38));
  EXPECT_EQ("412/1,000 files", ProgressLine(p, 20));
  EXPECT_EQ("", ProgressLine(p, 10));
  // Millions of files at every width from 40 columns: each line fits, the
  // files always shown whole, the bar from 53 columns on.
  Progress many = p;
  many.filesDone = 1234567;
  many.filesTotal = 3075000;
  many.bytesDone = uint64_t{123} << 30;
  many.bytesTotal = uint64_t{400} << 30;
  many.elapsed = 4000;
  for (int columns = 40; columns <= 200; ++columns) {
    const std::string line = ProgressLine(many, columns);
    EXPECT_LE(static_cast<int>(line.size()), columns - 1) << columns;
    // Files and estimate ("2:30:08 left") take 39 characters, just what 40 columns allow; the
    // smallest bar adds 13, and 52 characters need 53 columns.
    EXPECT_EQ(columns >= 53, line[0] == '[') << columns << ": " << line;
    EXPECT_NE(std::string::npos, line.find("1,234,567/3,075,000 files  ")) << line;
  }
  // Nothing done yet: no rate, no estimate.
  Progress start;
  start.filesTotal = 3;
  EXPECT_EQ("[" + std::string(40, '.') + "] 0/3 files  0 B/0 B  0:00  - files/s  -:-- left", ProgressLine(start, 200));
  EXPECT_EQ("[..........] 0/3 files  0 B/0 B  0:00  - files/s  -:-- left", ProgressLine(start, 60));
  // Sizes unknown: the estimate from the files.
  Progress unknown;
  unknown.filesDone = 1;
  unknown.filesTotal = 4;
  unknown.elapsed = 2;
  EXPECT_EQ("[##########..............................] 1/4 files  0 B/0 B  0:02  0.5 files/s  0:06 left",
            ProgressLine(unknown, 200));
}

TEST(Progress, Summary) {
  EXPECT_EQ("zelk: 1,000 files: 997 converted, 3 failed\n", SummaryLine("zelk", 1000, 997, 3, 0));
  EXPECT_EQ("zelk: 1 file: 1 converted, 0 failed\n", SummaryLine("zelk", 1, 1, 0, 0));
  EXPECT_EQ("z: 0 files: 0 converted, 0 failed\n", SummaryLine("z", 0, 0, 0, 0));
  EXPECT_EQ("zelk: 20,000 files: 1,200 converted, 0 failed, 18,800 not converted (interrupted)\n",
            SummaryLine("zelk", 20000, 1200, 0, 18800));
  EXPECT_EQ("zelk: 1,000 files: 3 converted, 0 failed, 997 up to date\n", SummaryLine("zelk", 1000, 3, 0, 0, 997));
  // An explicit 0 for the files up to date still prints that part; leaving the argument out drops
  // it.
  EXPECT_EQ("zelk: 1 file: 0 converted, 0 failed, 0 up to date, 1 not converted (interrupted)\n",
            SummaryLine("zelk", 1, 0, 0, 1, 0));
}

TEST(CollectionNames, MidiNamesAndTheDefaultLimit) {
  // Case does not matter, and only the last extension counts: x.y.mid passes, a.mid.zlk does not.
  for (const char* name : {"a.mid", "A.MID", "b.Midi", "c.kar", "d.RMI", ".mid", "x.y.mid"})
    EXPECT_TRUE(IsMidiFileName(name)) << name;
  for (const char* name : {"a.mi", "mid", "a.mid.zlk", "a.midi2", "a.karaoke", "a_mid", ""})
    EXPECT_FALSE(IsMidiFileName(name)) << name;
  // 64 times the input, 256 times with the trace, never below 64 MiB.
  EXPECT_EQ(uint64_t{64} << 20, DefaultScoreLimit(0, false));
  EXPECT_EQ(uint64_t{64} << 20, DefaultScoreLimit(uint64_t{1} << 20, false));
  // 1 MiB times 64 is exactly the 64 MiB floor, so one byte more is the first input whose limit
  // the factor sets.
  EXPECT_EQ(uint64_t{64} * ((uint64_t{1} << 20) + 1), DefaultScoreLimit((uint64_t{1} << 20) + 1, false));
  EXPECT_EQ(uint64_t{64} << 20, DefaultScoreLimit(uint64_t{256} << 10, true));
  EXPECT_EQ(uint64_t{256} * ((uint64_t{256} << 10) + 1), DefaultScoreLimit((uint64_t{256} << 10) + 1, true));
  EXPECT_EQ(UINT64_MAX, DefaultScoreLimit(UINT64_MAX / 2, false));
  // This value times 64 would still fit, but times 256 it overflows: the limit stops at the
  // maximum instead of wrapping.
  EXPECT_EQ(UINT64_MAX, DefaultScoreLimit(UINT64_MAX / 64, true));
}

}  // namespace
