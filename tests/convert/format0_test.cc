// Format 0: the one track read in 17 passes, each taking its channel (pass 0
// everything of no channel), and the messages that a pass reads past: every
// kind, with and without running status, and the end of the input among
// their bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test.h"

namespace {

TEST(Format0, SeventeenPassesRouteChannelsAndMeta) {
  Smf smf = Smf::Format0(480).Track(Join({D(0), {0xFF, 0x06, 1, 'M'}, D(0), {0xF0, 3, 0x7E, 0x7F, 0xF7}, D(0),
                                          {0x90, 60, 100}, D(0), {0x99, 36, 90}, D(480), {0x80, 60, 64}, D(0),
                                          {0x89, 36, 64}, D(0), kEndOfTrack}));
  Conversion run = Convert(smf);
  ASSERT_EQ(run.status, 0);
  // The marker at tick 0 is the first event, so it stands in the song block;
  // it is no counted kind, so the body still writes it.
  EXPECT_EQ(TrackLines(run.output, 1),
            (LineList{"1\t@{MARKER:\"M\"}", "1\tX $F0,$7E,$7F,$F7", "1\tR480", "1\t@E"}));
  EXPECT_EQ(TrackLines(run.output, 2), (LineList{"2\t@Z  1", "2\to4c  (100)480,480", "2\t@E"}));
  EXPECT_EQ(TrackLines(run.output, 11), (LineList{"11\t@Z 10", "11\to2c  ( 90)480,480", "11\t@E"}));
  for (int n : {3, 4, 10, 12, 17}) EXPECT_EQ(TrackLines(run.output, n), (LineList{std::to_string(n) + "\tR480", std::to_string(n) + "\t@E"})) << n;
  EXPECT_TRUE(TrackLines(run.output, 18).empty());
}

// Channel 1 plays one note from tick 0 to 576; channel 2 sends one message
// of every kind around it, some under running status, some after a meta
// event, some with two-byte delta times.
const Bytes kTwoChannels = Join({
    D(0), {0x90, 60, 100},        // channel 1
    D(0), {0xC1, 5},              // program: one data byte
    D(0), {0xD1, 32},             // pressure: one data byte
    D(0), {0xE1, 0x00, 0x40},     // bend
    D(0), {0xB1, 7, 100},         // volume
    D(96), {0xA1, 60, 16},        // key pressure
    D(0), {61, 17},               // the same under running status
    D(0), {0xFF, 0x06, 1, 'M'},   // marker
    D(0), {62, 18},               // running status goes on after it
    D(200), {0xC1, 6},
    D(0), {7},                    // program under running status
    D(280), {0x80, 60, 64},       // channel 1: 96 + 200 + 280 = 576
    D(0), kEndOfTrack,
});

TEST(Format0Skip, EachPassKeepsItsChannelAndReadsPastTheOther) {
  std::string out = Convert(Smf::Format0(480).Track(kTwoChannels)).output;
  EXPECT_EQ(TrackLines(out, 1), (LineList{"1\tR96", "1\t@{MARKER:\"M\"}", "1\tR480", "1\t@E"}));
  EXPECT_EQ(TrackLines(out, 2), (LineList{"2\t@Z  1", "2\to4c  (100)576,576", "2\t@E"}));
  EXPECT_EQ(TrackLines(out, 3), (LineList{"3\t@Z  2", "3\t@  5", "3\t@C 32", "3\t@B    0", "3\tV100", "3\tR96",
                                        "3\to4c !( 16)", "3\to4c+!( 17)", "3\to4d !( 18)", "3\tR200", "3\t@  6",
                                        "3\t@  7", "3\tR280", "3\t@E"}));
  // Channels without messages: the rest up to the end and the end command.
  EXPECT_EQ(TrackLines(out, 17), (LineList{"17\tR576", "17\t@E"}));
}

// Cut inside a skipped message (its first or second data byte) or inside
// the two-byte delta time after one: pass 0 reads past channel messages, so
// it is the one that meets the end, after its track header and the prefix
// of the line it had begun.
TEST(Format0Skip, EndOfInputInsideASkippedMessage) {
  const Bytes events = Join({D(0), {0xE1, 0x00, 0x40}, D(300), {0xC1, 5}, D(0), kEndOfTrack});
  Bytes whole = Smf::Format0(480).Track(events).Build();
  std::string complete = Convert(whole).output;
  std::string header = complete.substr(0, complete.find("1\t@%0"));
  const std::string pass0 = "1\t@%0 @Q0 Q0 L0,0 L*0 L!0 O3 U64 @[3 @]3 @<+1 @>-1\r\n1\t\t\t\t; Meas   1\r\n1\t";
  // The track's bytes start after the 14-byte header and the 8-byte chunk
  // head (22 bytes): delta 0, E1 00 40, delta 82 2C, C1 05, ... Kept: up to
  // E1, up to its first data byte, up to 82, up to C1.
  for (long keep : {24, 25, 27, 29}) {
    Conversion run = Convert(Bytes(whole.begin(), whole.begin() + keep));
    EXPECT_EQ(run.status, 1) << keep;
    EXPECT_EQ(run.output, header + pass0) << keep;
  }
}

TEST(Format0Skip, SkippedBytesAreTraced) {
  const Bytes events = Join({D(0), {0xC1, 5}, D(0), kEndOfTrack});
  std::string out = Convert(Smf::Format0(480).Track(events), [](zelk::Options& o) { o.trace = 1; }).output;
  // In pass 0 the program change of channel 2 is read past: status, data
  // byte and the delta time after it, each byte traced.
  EXPECT_NE(out.find("1\t[Read:$C1][Read:$05][Read:$00][Delta:0][Read:$FF][Read:$2F][Read:$00]"), std::string::npos)
      << out;
}

}  // namespace
