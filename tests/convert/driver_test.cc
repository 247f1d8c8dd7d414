/*
 * Checks a conversion as a whole: the file header and song block, which tracks get written, and
 * what carries over from one track to the next. Helpers build the expected opening lines, and the
 * cases vary the format, the track count and the chunk layout around very small tracks.
 */
#include <gtest/gtest.h>

#include "support/test.h"

namespace {

// The values written when no event sets them. Both tempo lines agree: 60,000,000 / 500,000
// microseconds a quarter note is 120. The empty string at the end is a blank line.
const LineList kDefaultSongBlock = {
    ";#TEMPO\t\t120",      "#TEMPO-M\t500000",   "#BEAT\t\t4/4,48,8", "#KEY\t\t+0,0\t; C  Major",
    "#MUSIC-NAME\t\"\"",   "#COPYRIGHT\t\"\"",    "#PROGRAMMER\t\"\"",  "#INSTRUMENT\t\"\"",
    "#MEMO\t\t\"\"",       ""};

// The format line is fixed at 1, so a file of another format can be compared by its number of
// lines alone.
LineList Header(int tracks, int division, const LineList& includes) {
  LineList lines = {";\tConverted by ZELK", ";\tNumber of track : " + std::to_string(tracks), "", "#FORMAT\t\t1",
                  "#DIVISION\t" + std::to_string(division)};
  lines.insert(lines.end(), includes.begin(), includes.end());
  lines.insert(lines.end(), kDefaultSongBlock.begin(), kDefaultSongBlock.end());
  return lines;
}

TEST(Driver, WholeScoreOfOneNote) {
  Conversion run = Convert(Smf::Format1(480).Track(Join({D(0), {0x90, 60, 100}, D(480), {0x80, 60, 64}, D(0), kEndOfTrack})));
  EXPECT_EQ(run.status, 0);
  LineList want = Header(1, 480, {"#INCLUDE\t<SMFSTD.SMI>", "#INCLUDE\t<SMF_GM.SMI>", "#INCLUDE\t<ROL_GS.SMI>"});
  LineList track = {"", "1\t@%0 @Q0 Q0 L0,0 L*0 L!0 O3 U64 @[3 @]3 @<+1 @>-1", "1\t\t\t\t; Meas   1", "1\t@Z  1",
                  "1\to4c  (100)480,480", "1\t@E", ""};
  want.insert(want.end(), track.begin(), track.end());
  EXPECT_EQ(Lines(run.output), want);
}

// Bit 0 of the mask adds the SMF_GM line and bit 1 the ROL_GS line, so 3 gives both; the SMFSTD
// line stands even for 0.
TEST(Driver, IncludesFollowTheModeMask) {
  const struct {
    uint8_t mask;
    LineList includes;
  } kCases[] = {
      {0, {"#INCLUDE\t<SMFSTD.SMI>"}},
      {1, {"#INCLUDE\t<SMFSTD.SMI>", "#INCLUDE\t<SMF_GM.SMI>"}},
      {2, {"#INCLUDE\t<SMFSTD.SMI>", "#INCLUDE\t<ROL_GS.SMI>"}},
      {3, {"#INCLUDE\t<SMFSTD.SMI>", "#INCLUDE\t<SMF_GM.SMI>", "#INCLUDE\t<ROL_GS.SMI>"}},
  };
  for (const auto& c : kCases) {
    Conversion run = Convert(Smf::Format1(96).Tracks(0).Track(Join({D(0), kEndOfTrack})),
                             [&](zelk::Options& o) { o.modeMask = c.mask; });
    EXPECT_EQ(Lines(run.output), Header(0, 96, c.includes)) << int{c.mask};
  }
}

TEST(Driver, FormatsWithoutPasses) {
  // Track count 0, an unknown format, and a count of 32768 or more give the
  // file header and the song block only.
  for (Smf smf : {Smf(1, 480).Tracks(0), Smf(3, 480).Tracks(1), Smf(2, 480).Tracks(0x8000)}) {
    // The track holds a real note, so a pass that did run would show up in the output.
    smf.Track(Join({D(0), {0x90, 60, 100}, D(10), {0x80, 60, 0}, D(0), kEndOfTrack}));
    Conversion run = Convert(smf);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Lines(run.output).size(), Header(0, 480, {"", "", ""}).size()) << smf.format;
    EXPECT_EQ(run.output.find("@%0"), std::string::npos);
  }
}

TEST(Driver, MoreTracksAnnouncedThanPresent) {
  Smf smf = Smf::Format1(480).Tracks(3);
  smf.Track(Join({D(0), {0xC0, 1}, D(0), kEndOfTrack})).Track(Join({D(0), {0xC1, 2}, D(0), kEndOfTrack}));
  Conversion run = Convert(smf);
  // The missing third track makes the status 1, but the two tracks that are present are still
  // written through to their end lines.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(TrackLines(run.output, 2), (LineList{"2\t@Z  2", "2\t@  2", "2\t@E"}));
  EXPECT_EQ(run.output.find("3\t@%0"), std::string::npos);
}

TEST(Driver, ChunksAreFoundByTheirTags) {
  // A header of length 8, a wrong track length, a foreign chunk and stray
  // bytes between tracks change nothing.
  Bytes track1 = Join({D(0), {0xC0, 1}, D(0), kEndOfTrack});
  Bytes track2 = Join({D(0), {0xC1, 2}, D(0), kEndOfTrack});
  Bytes plain = Smf::Format1(480).Track(track1).Track(track2).Build();
  // The two bytes after the division, 01 E0 or 480, fill the header's longer length. The track
  // lengths below are 0 and FFFFFFFF, so the output can match only if a track ends at its end
  // event and not by its length.
  Bytes odd = {'M', 'T', 'h', 'd', 0, 0, 0, 8, 0, 1, 0, 2, 0x01, 0xE0, 0xAA, 0xBB};
  Bytes t1 = Join({{'M', 'T', 'r', 'k', 0, 0, 0, 0}, track1, {1, 2, 3}, {'X', 'Y', 'Z', 'W', 0, 0, 0, 2, 9, 9}});
  Bytes t2 = Join({{'M', 'T', 'r', 'k', 0xFF, 0xFF, 0xFF, 0xFF}, track2});
  odd.insert(odd.end(), t1.begin(), t1.end());
  odd.insert(odd.end(), t2.begin(), t2.end());
  Conversion a = Convert(plain), b = Convert(odd);
  EXPECT_EQ(b.status, 0);
  EXPECT_EQ(a.output, b.output);
}

// The first track sets 3/4, so a measure is 3 * 480 = 1440 ticks and the note in the second track
// fills it exactly, which brings the line for measure 2. Under 4/4 a measure would be 1920 ticks
// and that line would not appear.
TEST(Driver, TimeSignatureCarriesIntoLaterPasses) {
  Smf smf = Smf::Format1(480)
                .Track(Join({D(0), {0xC0, 0}, D(0), {0xFF, 0x58, 4, 3, 2, 24, 8}, D(0), kEndOfTrack}))
                .Track(Join({D(0), {0x91, 60, 100}, D(1440), {0x81, 60, 64}, D(0), kEndOfTrack}));
  EXPECT_EQ(TrackLines(Convert(smf).output, 2),
            (LineList{"2\t@Z  2", "2\to4c  (100)1440,1440", "2\t\t\t\t; Meas   2", "2\t@E"}));
}

// One chunk gives both written tracks. Track 1 has no notes, so the 480 ticks of the note stand
// there as a second rest, while track 2 writes the note after the same opening rest.
TEST(Driver, OpeningRestInEveryFormat0Pass) {
  Smf smf = Smf::Format0(480).Track(Join({D(480), {0x90, 60, 100}, D(480), {0x80, 60, 64}, D(0), kEndOfTrack}));
  std::string out = Convert(smf).output;
  EXPECT_EQ(TrackLines(out, 1), (LineList{"1\t R480", "1\tR480", "1\t@E"}));
  EXPECT_EQ(TrackLines(out, 2), (LineList{"2\t R480", "2\t@Z  1", "2\to4c  (100)480,480", "2\t@E"}));
}
}  // namespace
