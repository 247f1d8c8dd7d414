/*
 * Feeds hand-written track events through a conversion and checks which lines each kind of event
 * gives, and in what order. Beyond single messages, the cases cover state that outlives an event:
 * the current channel, the running status and the notes still open. The last tests check how an
 * unknown status ends the run and where trace entries fall within the text.
 */
#include <gtest/gtest.h>

#include "support/test.h"

namespace {

struct MessageCase {
  Bytes message;
  bool longForm;
  bool direct;
  const char* want;
};

TEST(Dispatcher, ChannelMessages) {
  // Pitch bend sends its low seven bits first and is written less 8192: 00 40 is 64 * 128 - 8192 =
  // 0, and 7F 7F is 16383 - 8192 = 8191. Key pressure keeps a key above 127 whole, so 200 gives
  // octave 200 / 12 - 1 = 15 and remainder 8, g+.
  const MessageCase kCases[] = {
      {{0xC0, 0}, false, false, "1\t@  0"},
      {{0xC0, 0}, true, false, "1\t${PROGRAM-CHANGE:  0}"},
      {{0xC0, 127}, false, false, "1\t@127"},
      {{0xD0, 5}, false, false, "1\t@C  5"},
      {{0xD0, 5}, true, false, "1\t${CHANNEL-PRESSURE:  5}"},
      {{0xE0, 0x00, 0x40}, false, false, "1\t@B    0"},
      {{0xE0, 0x00, 0x00}, false, false, "1\t@B-8192"},
      {{0xE0, 0x7F, 0x7F}, false, false, "1\t@B 8191"},
      {{0xE0, 0x00, 0x00}, true, false, "1\t${PITCH-BEND:-8192}"},
      {{0xE0, 0x01, 0x40}, true, false, "1\t${PITCH-BEND:    1}"},
      {{0xA0, 60, 100}, false, false, "1\to4c !(100)"},
      {{0xA0, 60, 100}, false, true, "1\t!! 60(100)"},
      {{0xA0, 200, 7}, false, false, "1\to15g+!(  7)"},
      {{0xB0, 3, 10}, false, true, "1\t@G  3, 10"},
      {{0xF7, 2, 0x41, 0x42}, false, false, "1\tX $41,$42"},
  };
  for (const MessageCase& c : kCases) {
    // An F7 event is no channel message: it has no channel line.
    bool channel = c.message[0] < 0xF0;
    LineList body = TrackLines(Convert(Smf::Format1(480).Track(Join({D(0), c.message, D(0), kEndOfTrack})),
                                       [&](zelk::Options& o) {
                                         o.longForm = c.longForm;
                                         o.direct = c.direct;
                                       })
                                   .output,
                               1);
    LineList want = channel ? LineList{"1\t@Z  1", c.want, "1\t@E"} : LineList{c.want, "1\t@E"};
    EXPECT_EQ(body, want) << c.want;
  }
}

// A channel line is written when the channel differs from the last one written, so the program
// change at the end needs a second "@Z  1" after the drum note on channel 10.
TEST(Dispatcher, ChannelLinesFollowChannelChanges) {
  EXPECT_EQ(Body(Join({D(0), {0x90, 60, 100}, D(480), {0x80, 60, 64}, D(0), {0x99, 36, 90}, D(240),
                       {0x89, 36, 64}, D(0), {0xC0, 1}, D(0), kEndOfTrack})),
            (LineList{"1\t@Z  1", "1\to4c  (100)480,480", "1\t@Z 10", "1\to2c  ( 90)240,240", "1\t@Z  1", "1\t@  1",
                    "1\t@E"}));
}

// The marker falls while the key is still down, so the note takes two lines, one on each side of
// it.
TEST(Dispatcher, RunningStatusSurvivesMetaEvents) {
  // 3C 00 after a marker is a note-on of velocity 0 under the running status.
  EXPECT_EQ(Body(Join({D(0), {0x90, 0x3C, 0x64}, D(480), {0xFF, 0x06, 1, 'A'}, D(0), {0x3C, 0x00}, D(0),
                       kEndOfTrack})),
            (LineList{"1\t@Z  1", "1\to4c  (100,  0)480,0", "1\t@{MARKER:\"A\"}", "1\to4c *(  0)0", "1\t@E"}));
}

// The second track opens with a bare data byte, 7. It becomes program 7 on channel 2 because the
// status C1 is still held from the first track.
TEST(Dispatcher, RunningStatusCarriesIntoTheNextTrack) {
  Smf smf = Smf::Format1(480)
                .Track(Join({D(0), {0xC1, 5}, D(0), kEndOfTrack}))
                .Track(Join({D(0), {7}, D(0), kEndOfTrack}));
  EXPECT_EQ(TrackLines(Convert(smf).output, 2), (LineList{"2\t@Z  2", "2\t@  7", "2\t@E"}));
}

// In the first case the note runs from tick 0 to 100 + 380 = 480 at velocity 100, so the 50 sent
// at tick 100 leaves no trace. In the second, the pair 60, 50 is a note-off under running status
// 80, and the written release stays 30.
TEST(Dispatcher, NoteOffWithoutNoteOnAndRepeatedNoteOn) {
  // The second note-on of a key that is not yet written is dropped.
  EXPECT_EQ(Body(Join({D(0), {0x90, 60, 100}, D(100), {0x90, 60, 50}, D(380), {0x80, 60, 64}, D(0), kEndOfTrack})),
            (LineList{"1\t@Z  1", "1\to4c  (100)480,480", "1\t@E"}));
  // A second note-off of a key before the next flush changes nothing: the
  // first one's tick and velocity stay, also when both stand at tick 0.
  EXPECT_EQ(Body(Join({D(0), {0x90, 60, 100}, D(0), {0x80, 60, 30}, D(0), {60, 50}, D(480), kEndOfTrack})),
            (LineList{"1\t@Z  1", "1\to4c *( 30)480", "1\t@E"}));
  // A note-off with no note-on starts at the time written so far.
  EXPECT_EQ(Body(Join({D(0), {0xC0, 1}, D(240), {0x80, 60, 64}, D(0), kEndOfTrack})),
            (LineList{"1\t@Z  1", "1\t@  1", "1\to4c  (  0)240,240", "1\t@E"}));
}

// 188 - 128 = 60. Note-on and note-off must be reduced alike, or they would not pair into one note
// of 480 ticks.
TEST(Dispatcher, HighKeyNumbersUseTheirLowSevenBits) {
  // Key 188 is taken as key 60; its trace entry keeps the byte as read.
  EXPECT_EQ(Body(Join({D(0), {0x90, 188, 100}, D(480), {0x80, 188, 64}, D(0), kEndOfTrack})),
            (LineList{"1\t@Z  1", "1\to4c  (100)480,480", "1\t@E"}));
}

TEST(Dispatcher, UndefinedStatusIsFatal) {
  for (uint8_t status : {uint8_t{0xF1}, uint8_t{0xFE}}) {
    Conversion run = Convert(Smf::Format1(480).Track(Join({D(0), {0xC0, 1}, D(0), {status, 0}, D(0), kEndOfTrack})));
    EXPECT_EQ(run.status, 1);
    char want[40];
    std::snprintf(want, sizeof want, "1\t; Unknown Command:$%02X", status);
    // The message is the last line of the output, so no end line follows it: the conversion stops
    // inside the track.
    EXPECT_EQ(Lines(run.output).back(), want);
  }
  // A data byte before any status byte of the run reports status 00.
  Conversion run = Convert(Smf::Format1(480).Track(Join({D(0), {0x3C, 0x40}, D(0), kEndOfTrack})));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Lines(run.output).back(), "1\t; Unknown Command:$00");
}

TEST(Dispatcher, TraceEntries) {
  std::string out =
      Convert(Smf::Format1(480).Track(Join({D(0), {0x90, 60, 100}, D(480), {0x80, 60, 64}, D(0), kEndOfTrack})),
              [](zelk::Options& o) { o.trace = 1; })
          .output;
  // The delta is read as two bytes of seven bits each: 83 gives 3 * 128 = 384, and 60 adds 96,
  // which makes 480.
  EXPECT_NE(out.find("1\t[Read:$90][Read:$3C]@Z  1\r\n1\t[Read:$64][Noteon:60][Read:$83][Read:$60][Delta:480]"),
            std::string::npos)
      << out;
}

TEST(Dispatcher, TraceEntriesStandBeforeTheNumbersTheyRead) {
  std::string out =
      Convert(
          Smf::Format1(480).Track(Join(
              {D(0), {0xC0, 0}, D(0), {0xFF, 0x58, 4, 6, 3, 24, 8}, D(0), {0xF7, 2, 0x41, 0x42}, D(0), kEndOfTrack})),
          [](zelk::Options& o) { o.trace = 1; })
          .output;
  // The denominator byte is a power of two, so the 3 read here is written as 8. The last two
  // entries belong to the next event's delta.
  EXPECT_NE(out.find("\r\n1\t[Read:$FF][Read:$58][Read:$04]@{BEAT:[Read:$06]6[Read:$03]/8[Read:$18],24[Read:$08],8}"
                     "[Read:$00][Delta:0]\r\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\r\n1\t[Read:$F7][Read:$02]X [Read:$41]$41,[Read:$42]$42[Read:$00][Delta:0]\r\n"),
            std::string::npos)
      << out;
}
}  // namespace
