/*
 * Feeds short event lists through the converter and compares the exact body lines of a track, to
 * pin down when notes, rests and measure comments are written. A note entry ends in its step and
 * its gate: the step is the time to the next entry, the gate the time the key sounds. Cases that
 * need a second track or another division build a whole file with Smf and pick their lines with
 * TrackLines.
 */
#include <gtest/gtest.h>

#include "support/test.h"

namespace {

// An off velocity of 64 is left out of the entry, so the first note shows only (100); the 0 of the
// second is printed, padded to three places.
TEST(Scheduler, SingleNote) {
  EXPECT_EQ(Body(Join({D(0), {0x90, 60, 100}, D(480), {0x80, 60, 64}, D(0), kEndOfTrack})),
            (LineList{"1\t@Z  1", "1\to4c  (100)480,480", "1\t@E"}));
  // A note-on of velocity 0 ends the note with off velocity 0.
  EXPECT_EQ(Body(Join({D(0), {0x90, 60, 100}, D(480), {0x90, 60, 0}, D(0), kEndOfTrack})),
            (LineList{"1\t@Z  1", "1\to4c  (100,  0)480,480", "1\t@E"}));
}

// Both notes start at tick 0, so the first has step 0 and the last carries the 480 ticks the chord
// lasts, more than its own gate of 240.
TEST(Scheduler, ChordOfDifferentLengths) {
  EXPECT_EQ(Body(Join({D(0), {0x90, 60, 100}, D(0), {0x90, 64, 90}, D(240), {0x80, 64, 64}, D(240),
                       {0x80, 60, 64}, D(0), kEndOfTrack})),
            (LineList{"1\t@Z  1", "1\to4c  (100)0,480", "1\to4e  ( 90)480,240", "1\t@E"}));
}

TEST(Scheduler, NoteFollowedByRest) {
  EXPECT_EQ(Body(Join({D(0), {0x90, 60, 100}, D(240), {0x80, 60, 64}, D(0), {0xC0, 5}, D(480),
                       {0x90, 62, 100}, D(240), {0x80, 62, 64}, D(0), kEndOfTrack})),
            (LineList{"1\t@Z  1", "1\to4c  (100)240,240", "1\t@  5", "1\tR480", "1\to4d  (100)240,240",
                    "1\t@E"}));
}

// A 4/4 measure has 1920 ticks here. The second note runs from 960 to 2400 and is not split at the
// bar; the comment follows once the written steps have passed 1920.
TEST(Scheduler, NoteCrossingBarLine) {
  EXPECT_EQ(Body(Join({D(0), {0x90, 60, 100}, D(960), {0x80, 60, 64}, D(0), {0x90, 62, 100}, D(1440),
                       {0x80, 62, 64}, D(0), {0x90, 64, 100}, D(480), {0x80, 64, 64}, D(0), kEndOfTrack})),
            (LineList{"1\t@Z  1", "1\to4c  (100)960,960", "1\to4d  (100)1440,1440", "1\t\t\t\t; Meas   2",
                    "1\to4e  (100)480,480", "1\t@E"}));
}

// The program change must stand at tick 240, so the sounding note is written up to there with gate
// 0 and its remainder after the change. The 0 in (100,  0) is no release: no note-off has come for
// this key yet.
TEST(Scheduler, HeldNoteIsWrittenInParts) {
  EXPECT_EQ(Body(Join({D(0), {0x90, 60, 100}, D(240), {0xC0, 5}, D(240), {0x80, 60, 64}, D(0), kEndOfTrack})),
            (LineList{"1\t@Z  1", "1\to4c  (100,  0)240,0", "1\t@  5", "1\to4c  (100)240,240", "1\t@E"}));
  // The note-off right after the program change leaves a remainder of length 0.
  EXPECT_EQ(Body(Join({D(0), {0x90, 60, 100}, D(240), {0xC0, 5}, D(0), {0x80, 60, 64}, D(240), kEndOfTrack})),
            (LineList{"1\t@Z  1", "1\to4c  (100,  0)240,0", "1\t@  5", "1\to4c * 240", "1\t@E"}));
  // The off velocity is not 64 this time, so it is printed behind the asterisk; the 240 is the
  // step to the end of the track.
  EXPECT_EQ(Body(Join({D(0), {0x90, 60, 100}, D(240), {0xC0, 5}, D(0), {0x90, 60, 0}, D(240), kEndOfTrack})),
            (LineList{"1\t@Z  1", "1\to4c  (100,  0)240,0", "1\t@  5", "1\to4c *(  0)240", "1\t@E"}));
}

// At 720 the o3c already has a part written, so the 240 ticks before o4c starts become a rest. Its
// last entry has gate 240, counted from that flush to the release at 960.
TEST(Scheduler, RestWhileAKeySounds) {
  EXPECT_EQ(Body(Join({D(0), {0x90, 48, 80}, D(240), {0xC0, 5}, D(240), {0x90, 60, 100}, D(240), {0xC0, 6},
                       D(240), {0x80, 60, 64}, D(0), {0x80, 48, 64}, D(0), kEndOfTrack})),
            (LineList{"1\t@Z  1", "1\to3c  ( 80,  0)240,0", "1\t@  5", "1\tR240", "1\to4c  (100,  0)240,0",
                    "1\t@  6", "1\to3c  ( 80)0,240", "1\to4c  (100)240,240", "1\t@E"}));
}

TEST(Scheduler, ChordInArrivalOrder) {
  EXPECT_EQ(Body(Join({D(0), {0x90, 67, 100}, D(0), {0x90, 60, 100}, D(0), {0x90, 64, 100}, D(480),
                       {0x80, 67, 64}, D(0), {0x80, 60, 64}, D(0), {0x80, 64, 64}, D(0), kEndOfTrack})),
            (LineList{"1\t@Z  1", "1\to4g  (100)0,480", "1\to4c  (100)0,480", "1\to4e  (100)480,480", "1\t@E"}));
}

// The rest ends at 480 + 3360 = 3840, two full measures, yet no comment appears before the end of
// the track.
TEST(Scheduler, FinalRestHasNoMeasureComment) {
  EXPECT_EQ(Body(Join({D(0), {0x90, 60, 100}, D(480), {0x80, 60, 64}, D(0), {0xC0, 5}, D(3360), kEndOfTrack})),
            (LineList{"1\t@Z  1", "1\to4c  (100)480,480", "1\t@  5", "1\tR3360", "1\t@E"}));
}

// Tick 2000 is 80 past the bar line, but the rest stays whole. Written before the first @Z line,
// it has a blank before the R.
TEST(Scheduler, OpeningRestThenDueMeasure) {
  EXPECT_EQ(Body(Join({D(2000), {0x90, 60, 100}, D(480), {0x80, 60, 64}, D(0), kEndOfTrack})),
            (LineList{"1\t R2000", "1\t\t\t\t; Meas   2", "1\t@Z  1", "1\to4c  (100)480,480", "1\t@E"}));
}

TEST(Scheduler, EmptyFlushWritesNothing) {
  EXPECT_EQ(Body(Join({D(0), {0xC0, 5}, D(0), {0xC0, 6}, D(0), kEndOfTrack})),
            (LineList{"1\t@Z  1", "1\t@  5", "1\t@  6", "1\t@E"}));
}

// A 6/8 measure has 6 * 480 * 4 / 8 = 1440 ticks, so each note fills one. The leading program
// change keeps the time signature out of the song block, so it shows in the body.
TEST(Scheduler, SixEightMeasures) {
  // The 6/8 of the first track rules from the start of the second.
  Smf smf = Smf::Format1(480)
                .Track(Join({D(0), {0xC0, 0}, D(0), {0xFF, 0x58, 4, 6, 3, 24, 8}, D(0), kEndOfTrack}))
                .Track(Join({D(0), {0x90, 60, 100}, D(1440), {0x80, 60, 64}, D(0), {0x90, 62, 100}, D(1440),
                             {0x80, 62, 64}, D(0), kEndOfTrack}));
  Conversion run = Convert(smf);
  EXPECT_EQ(TrackLines(run.output, 1), (LineList{"1\t@Z  1", "1\t@  0", "1\t@{BEAT:6/8,24,8}", "1\t@E"}));
  EXPECT_EQ(TrackLines(run.output, 2),
            (LineList{"2\t@Z  1", "2\to4c  (100)1440,1440", "2\t\t\t\t; Meas   2", "2\to4d  (100)1440,1440",
                    "2\t\t\t\t; Meas   3", "2\t@E"}));
}

TEST(Scheduler, TimeSignatureAtBarLineAfterNote) {
  // The bar line's comment comes before the change and measure 2 keeps 4/4.
  EXPECT_EQ(Body(Join({D(0), {0xC0, 0}, D(0), {0x90, 60, 100}, D(1920), {0x80, 60, 64}, D(0),
                       {0xFF, 0x58, 4, 3, 2, 24, 8}, D(0), {0x90, 62, 100}, D(1920), {0x80, 62, 64}, D(0),
                       kEndOfTrack})),
            (LineList{"1\t@Z  1", "1\t@  0", "1\to4c  (100)1920,1920", "1\t\t\t\t; Meas   2", "1\t@{BEAT:3/4,24,8}",
                    "1\to4d  (100)1920,1920", "1\t\t\t\t; Meas   3", "1\t@E"}));
}

// Measure 3 is due at 1920 + 1440 = 3360, where the note ends; under 4/4 it would come only at
// 3840.
TEST(Scheduler, TimeSignatureAtBarLineAfterRest) {
  // After a rest the comment follows the change, and measure 2 is 3/4 long.
  EXPECT_EQ(Body(Join({D(0), {0xC0, 0}, D(1920), {0xFF, 0x58, 4, 3, 2, 24, 8}, D(0), {0x90, 60, 100}, D(1440),
                       {0x80, 60, 64}, D(0), kEndOfTrack})),
            (LineList{"1\t@Z  1", "1\t@  0", "1\tR1920", "1\t@{BEAT:3/4,24,8}", "1\t\t\t\t; Meas   2",
                    "1\to4c  (100)1440,1440", "1\t\t\t\t; Meas   3", "1\t@E"}));
}

TEST(Scheduler, WideMeasureLengthIsExact) {
  // 960 ticks per quarter in 12/8 is 5760 ticks, beyond the 16-bit product.
  Smf smf = Smf::Format1(960).Track(Join({D(0), {0xC0, 0}, D(0), {0xFF, 0x58, 4, 12, 3, 24, 8}, D(0),
                                          {0x90, 60, 100}, D(5760), {0x80, 60, 64}, D(0), kEndOfTrack}));
  EXPECT_EQ(TrackLines(Convert(smf).output, 1),
            (LineList{"1\t@Z  1", "1\t@  0", "1\t@{BEAT:12/8,24,8}", "1\to4c  (100)5760,5760",
                    "1\t\t\t\t; Meas   2", "1\t@E"}));
}

TEST(Scheduler, NoMeasureCommentsWithoutAUsableLength) {
  // Numerator 0, exponent 16 (unit 0) and an SMPTE division count no bars.
  for (const Bytes& sig : {Bytes{0xFF, 0x58, 4, 0, 2, 24, 8}, Bytes{0xFF, 0x58, 4, 4, 16, 24, 8}}) {
    std::vector<std::string> body = Body(Join({D(0), {0xC0, 0}, D(0), sig, D(0), {0x90, 60, 100}, D(9600),
                                               {0x80, 60, 64}, D(0), kEndOfTrack}));
    // The five lines are @Z, the program, the BEAT change, the note and @E. The 9600 ticks would
    // hold five 4/4 measures, so any bar counted would add a line.
    ASSERT_EQ(body.size(), 5u);
    EXPECT_EQ(body[3], "1\to4c  (100)9600,9600");
  }
  // The set high bit marks an SMPTE division, here 25 frames per second of 40 ticks each, which
  // gives no length for a quarter note.
  Smf smpte = Smf::Format1(0xE728).Track(Join({D(0), {0x90, 60, 100}, D(9600), {0x80, 60, 64}, D(0), kEndOfTrack}));
  EXPECT_EQ(TrackLines(Convert(smpte).output, 1), (LineList{"1\t@Z  1", "1\to4c  (100)9600,9600", "1\t@E"}));
}

}  // namespace
