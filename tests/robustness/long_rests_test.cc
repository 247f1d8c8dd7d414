// Long rests through the real binary: every measure comment written while an
// item passes up to 10,000 bar lines at once, three comments beyond that,
// and the measure numbers after it those that the full run would show. A
// tiny file with a huge delta time makes a small score.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/binary.h"
#include "support/test.h"

namespace {

namespace fs = std::filesystem;

std::string Meas(int64_t number) {
  std::string digits = std::to_string(number);
  return "1\t\t\t\t; Meas " + std::string(digits.size() < 3 ? 3 - digits.size() : 0, ' ') + digits;
}

// The three comments of a run of `count` bar lines after measure `last`.
LineList Bounded(int64_t last, int64_t count) {
  return {Meas(last + 1),
          Meas(last + 2) + " ... " + std::to_string(last + count - 1) + ": " + std::to_string(count - 2) +
              " comments left out",
          Meas(last + count)};
}

LineList Append(LineList lines, const LineList& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

class LongRests : public ::testing::Test {
 protected:
  // Converts `file` with the real binary; gives the score.
  std::string Zelk(const Bytes& file, int expectStatus = 0) {
    binary::WriteFile(scratch.path() / "in.mid", AsText(file));
    binary::Invocation how;
    how.program = ZELK_BINARY;
    how.args = {"in.mid", "out.zlk"};
    how.cwd = scratch.path().string();
    binary::Outcome got = binary::Run(how);
    EXPECT_EQ(expectStatus, got.status);
    EXPECT_EQ("", got.err);
    EXPECT_EQ("", got.out);
    return binary::ReadFile(scratch.path() / "out.zlk");
  }

  binary::ScratchDir scratch;
};

// A rest of 500 measures: 500 comments, each with its number.
TEST_F(LongRests, HundredsOfBarsAreWrittenInFull) {
  const Bytes note = {0x90, 60, 100};
  const Bytes off = {0x80, 60, 64};
  // 480 ticks per quarter, 4/4: a measure is 1920 ticks. The first note
  // comes after 500 measures; a note, a program change, then 300 measures
  // of silence before the last note.
  Bytes events = Join({D(500 * 1920), note, D(1920), off, D(0), {0xC0, 5}, D(300 * 1920), note, D(960), off,
                       D(0), kEndOfTrack});
  std::string score = Zelk(Smf::Format1(480).Track(events).Build());
  LineList want = {"1\t R960000"};
  for (int m = 2; m <= 501; ++m) want.push_back(Meas(m));
  want = Append(want, {"1\t@Z  1", "1\to4c  (100)1920,1920", Meas(502), "1\t@  5", "1\tR576000"});
  for (int m = 503; m <= 802; ++m) want.push_back(Meas(m));
  want = Append(want, {"1\to4c  (100)960,960", "1\t@E"});
  EXPECT_EQ(want, TrackLines(score, 1));
}

// At one tick per quarter note a measure is 4 ticks: 40,000 ticks are 10,000
// bar lines, still in full; four ticks more are one over the bound.
TEST_F(LongRests, MoreThanTenThousandAtOnceGiveThreeComments) {
  const Bytes tail = {0x90, 60, 100, 4, 0x80, 60, 64, 0};
  LineList full = {"1\t R40000"};
  for (int m = 2; m <= 10001; ++m) full.push_back(Meas(m));
  full = Append(full, {"1\t@Z  1", "1\to4c  (100)4,4", Meas(10002), "1\t@E"});
  EXPECT_EQ(full, TrackLines(Zelk(Smf::Format1(1).Track(Join({D(40000), tail, kEndOfTrack})).Build()), 1));

  LineList bounded = Append({"1\t R40004"}, Bounded(1, 10001));
  bounded = Append(bounded, {"1\t@Z  1", "1\to4c  (100)4,4", Meas(10003), "1\t@E"});
  EXPECT_EQ(bounded, TrackLines(Zelk(Smf::Format1(1).Track(Join({D(40004), tail, kEndOfTrack})).Build()), 1));
}

// The 29-byte file: one track, division 1, a delta time of 2^28 - 1 before
// the end of the track. The full form would be 67 million comments, 1.4 GB.
TEST_F(LongRests, TwentyNineBytesMakeASmallScore) {
  const Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0, 1,
                      'M', 'T', 'r', 'k', 0, 0, 0, 7, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x2F, 0x00};
  ASSERT_EQ(29u, file.size());
  std::string score = Zelk(file);
  EXPECT_LT(score.size(), 1024u);
  // (2^28 - 1 - 4) / 4 + 1 bar lines: measures 2 to 67108864.
  EXPECT_EQ(Append(Append({"1\t R268435455"}, Bounded(1, 67108863)), {"1\t@E"}), TrackLines(score, 1));
}

// Two such gaps in a track, with notes between and after them, and a format
// 0 file whose 17 passes each meet them: every number after a gap is the
// one the full run would give.
TEST_F(LongRests, MeasuresAfterTheGapsAreCountedExactly) {
  const Bytes gap = Vlq(0x0FFFFFFF);
  Bytes events = Join({gap, {0x90, 60, 100}, D(8), {0x80, 60, 64}, D(0), {0xC0, 5}, gap, {0x90, 62, 100}, D(4),
                       {0x80, 62, 64}, D(0), kEndOfTrack});
  // First gap: (2^28 - 1 - 4) / 4 + 1 = 67108863 bar lines, offset -1. The
  // note of 8 ticks passes 2 more. Then the rest of 2^28 - 1 ticks from
  // offset -1: (2^28 - 2) / 4 + 1 = 67108864, and the last note one more.
  LineList want = Append({"1\t R268435455"}, Bounded(1, 67108863));
  want = Append(want, {"1\t@Z  1", "1\to4c  (100)8,8", Meas(67108865), Meas(67108866), "1\t@  5", "1\tR268435455"});
  want = Append(want, Bounded(67108866, 67108864));
  want = Append(want, {"1\to4d  (100)4,4", Meas(134217731), "1\t@E"});
  std::string score = Zelk(Smf::Format1(1).Track(events).Build());
  EXPECT_EQ(want, TrackLines(score, 1));
  EXPECT_LT(score.size(), 4096u);

  std::string format0 = Zelk(Smf::Format0(1).Track(Join({gap, kEndOfTrack})).Build());
  EXPECT_LT(format0.size(), 16384u);
  for (int n = 1; n <= 17; ++n) {
    LineList lines = TrackLines(format0, n);
    ASSERT_EQ(5u, lines.size()) << n;
    EXPECT_EQ(std::to_string(n) + "\t\t\t\t; Meas 67108864", lines[3]) << n;
  }
}

}  // namespace
