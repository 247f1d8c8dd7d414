/*
 * Checks the song information block that the converter writes between the file header and the
 * tracks. Small files are built in memory whose first track opens with chosen events, each is
 * converted, and the block is cut out of the score by its text. Most tests compare the whole block
 * with the default one after replacing the expected lines, so a directive that disturbs its
 * neighbours fails too. The later tests follow the pre-scan that fills the block: where it stops,
 * what it leaves for the track bodies, what it traces, and what happens with huge lengths and
 * input that ends early.
 */
#include <gtest/gtest.h>

#include <string>

#include "convert/convert.h"
#include "support/test.h"

namespace {

// The song information block: from the ";#TEMPO" line to the empty line
// that ends it.
LineList SongBlock(const std::string& output) {
  LineList all = Lines(output);
  LineList block;
  std::size_t i = 0;
  while (i < all.size() && all[i].rfind(";#TEMPO\t\t", 0) != 0) ++i;
  // Without a ";#TEMPO" line the search has already reached the end, so the block comes back empty
  // and the callers' comparisons or size checks fail. The line is pushed before it is tested, so
  // the closing empty line belongs to the block.
  for (; i < all.size(); ++i) {
    block.push_back(all[i]);
    if (all[i].empty()) break;
  }
  return block;
}

// The exit status is not looked at here. The bytes given must carry their own delta times and
// end-of-track event.
LineList SongBlockOf(const Bytes& firstTrack) {
  return SongBlock(Convert(Smf::Format1(480).Track(firstTrack)).output);
}

// The order is fixed: Directive::line and the literal indexes in the tests below count from 0 in
// this list, from tempo at 0 to memo at 8. The empty string at 9 is the line that closes the
// block.
const LineList kDefaults = {
    ";#TEMPO\t\t120",         "#TEMPO-M\t500000",     "#BEAT\t\t4/4,48,8",    "#KEY\t\t+0,0\t; C  Major",
    "#MUSIC-NAME\t\"\"",      "#COPYRIGHT\t\"\"",     "#PROGRAMMER\t\"\"",    "#INSTRUMENT\t\"\"",
    "#MEMO\t\t\"\"",          "",
};


TEST(SongInfo, Defaults) {
  EXPECT_EQ(SongBlockOf(Join({D(0), kEndOfTrack})), kDefaults);
  // The block follows the file header directly.
  LineList all = Lines(Convert(Smf::Format1(480).Track(Join({D(0), kEndOfTrack}))).output);
  ASSERT_GE(all.size(), 9u);
  EXPECT_EQ(all[7], "#INCLUDE\t<ROL_GS.SMI>");
  EXPECT_EQ(all[8], ";#TEMPO\t\t120");
}

struct Directive {
  Bytes event;  // one meta event at tick 0
  // Index into kDefaults of the one line the event changes; the other lines must keep their
  // defaults.
  std::size_t line;
  const char* want;
};

TEST(SongInfo, EachDirective) {
  // The beat's lower number is 2 to the power of the second data byte, kept as a signed 16-bit
  // value: 3 gives 8, 14 gives 16384, 15 turns to -32768, and 16 gives 0. The 200 shows that the
  // exponent does not wrap round at 32, which would give 256. The first key byte is signed: 0xFD
  // is -3.
  const Directive kCases[] = {
      {{0xFF, 0x58, 4, 6, 3, 24, 8}, 2, "#BEAT\t\t6/8,24,8"},
      {{0xFF, 0x58, 4, 2, 0, 96, 8}, 2, "#BEAT\t\t2/1,96,8"},
      {{0xFF, 0x58, 4, 4, 14, 24, 8}, 2, "#BEAT\t\t4/16384,24,8"},
      {{0xFF, 0x58, 4, 4, 15, 24, 8}, 2, "#BEAT\t\t4/-32768,24,8"},
      {{0xFF, 0x58, 4, 4, 16, 24, 8}, 2, "#BEAT\t\t4/0,24,8"},
      {{0xFF, 0x58, 4, 4, 200, 24, 8}, 2, "#BEAT\t\t4/0,24,8"},
      {{0xFF, 0x59, 2, 0xFD, 0x00}, 3, "#KEY\t\t-3,0\t; E- Major"},
      {{0xFF, 0x59, 2, 0x02, 0x01}, 3, "#KEY\t\t+2,1\t; B  Minor"},
      {{0xFF, 0x59, 2, 0xF9, 0x01}, 3, "#KEY\t\t-7,1\t; A- Minor"},
      {{0xFF, 0x59, 2, 0x07, 0x00}, 3, "#KEY\t\t+7,0\t; C+ Major"},
      // Beyond seven, and a mode other than 0 and 1: no key comment.
      {{0xFF, 0x59, 2, 0x08, 0x00}, 3, "#KEY\t\t+8,0"},
      {{0xFF, 0x59, 2, 0x80, 0x01}, 3, "#KEY\t\t-128,1"},
      {{0xFF, 0x59, 2, 0x00, 0x02}, 3, "#KEY\t\t+0,2"},
      {MetaText(0x03, "My Song"), 4, "#MUSIC-NAME\t\"My Song\""},
      {MetaText(0x03, "Say \"hi\" \\ now"), 4, "#MUSIC-NAME\t\"Say \"hi\" \\ now\""},
      {MetaText(0x02, "(C) Someone"), 5, "#COPYRIGHT\t\"(C) Someone\""},
      {MetaText(0x01, "PROGRAMMER:Ann Lee"), 6, "#PROGRAMMER\t\"Ann Lee\""},
      {MetaText(0x04, "Strings"), 7, "#INSTRUMENT\t\"Strings\""},
      {MetaText(0x01, "MEMO:take 3"), 8, "#MEMO\t\t\"take 3\""},
      {MetaText(0x01, "MEMO:"), 8, "#MEMO\t\t\"\""},
      // A text is written up to its first NUL.
      {MetaText(0x03, std::string("A\0B", 3)), 4, "#MUSIC-NAME\t\"A\""},
  };
  for (const Directive& c : kCases) {
    LineList block = SongBlockOf(Join({D(0), c.event, D(0), kEndOfTrack}));
    ASSERT_EQ(block.size(), kDefaults.size()) << c.want;
    LineList want = kDefaults;
    want[c.line] = c.want;
    EXPECT_EQ(block, want) << c.want;
  }
}

TEST(SongInfo, Tempo) {
  struct Case {
    Bytes bytes;
    const char* quotient;
    const char* micros;
  };
  // The three bytes are microseconds per quarter note, high byte first: 07 A1 20 is 500000. The
  // quotient is 60000000 divided by that, cut to a whole number, so 16777215 gives 3 and not 3.58.
  const Case kCases[] = {
      {{0x07, 0xA1, 0x20}, ";#TEMPO\t\t120", "#TEMPO-M\t500000"},
      {{0x0F, 0x42, 0x40}, ";#TEMPO\t\t60", "#TEMPO-M\t1000000"},
      {{0x09, 0x27, 0xC0}, ";#TEMPO\t\t100", "#TEMPO-M\t600000"},
      {{0xFF, 0xFF, 0xFF}, ";#TEMPO\t\t3", "#TEMPO-M\t16777215"},
      {{0x00, 0x00, 0x01}, ";#TEMPO\t\t60000000", "#TEMPO-M\t1"},
      // A tempo of 0 has no quotient; 0 is shown.
      {{0x00, 0x00, 0x00}, ";#TEMPO\t\t0", "#TEMPO-M\t0"},
  };
  for (const Case& c : kCases) {
    LineList want = kDefaults;
    want[0] = c.quotient;
    want[1] = c.micros;
    EXPECT_EQ(SongBlockOf(Join({D(0), {0xFF, 0x51, 3}, c.bytes, D(0), kEndOfTrack})), want) << c.micros;
  }
}

TEST(SongInfo, InformationComment) {
  LineList want = kDefaults;
  // The remark goes in before the last element because the empty line must stay at the end. It has
  // no default line: the block grows by one only when the text is present.
  want.insert(want.end() - 1, ";\t\ta remark");
  EXPECT_EQ(SongBlockOf(Join({D(0), MetaText(0x01, "INFO:a remark"), D(0), kEndOfTrack})), want);
}

TEST(SongInfo, TextsWithoutATagAreNotKept) {
  // The tag must be in capitals and be followed by its colon.
  for (const char* text : {"MEMO take 3", "memo:take 3", "MEMO", "PROGRAMMER", "INFO", "", "Hello"})
    EXPECT_EQ(SongBlockOf(Join({D(0), MetaText(0x01, text), D(0), kEndOfTrack})), kDefaults) << text;
}

TEST(SongInfo, LaterTextOfAKindWins) {
  // ConvertInContext is used because the counter checked below is read from the run's file state,
  // beside the score.
  auto run = ConvertInContext(
      Smf::Format1(480)
          .Track(Join({D(0), MetaText(0x02, "first"), D(0), MetaText(0x02, "second"), D(0), kEndOfTrack}))
          .Build());
  LineList block = SongBlock(run.output);
  ASSERT_EQ(block.size(), kDefaults.size());
  EXPECT_EQ(block[5], "#COPYRIGHT\t\"second\"");
  EXPECT_EQ(run.file.countCopyright, 0);  // both were left out of the body again
}

TEST(SongInfo, EverythingAtOnce) {
  // The events come in another order than the lines of the block, which keeps its own. The port
  // and marker events have no line there, yet the scan goes on past them to the later ones.
  Bytes track = Join({D(0), MetaText(0x03, "Title"), D(0), {0xFF, 0x21, 1, 0}, D(0), MetaText(0x02, "Copy"), D(0),
                      MetaText(0x01, "PROGRAMMER:Pat"), D(0), MetaText(0x06, "marker"), D(0), MetaText(0x04, "Inst"), D(0),
                      MetaText(0x01, "MEMO:memo"), D(0), MetaText(0x01, "INFO:info"), D(0), {0xFF, 0x51, 3, 0x09, 0x27, 0xC0},
                      D(0), {0xFF, 0x58, 4, 3, 2, 24, 8}, D(0), {0xFF, 0x59, 2, 0xFF, 0x01}, D(0), kEndOfTrack});
  EXPECT_EQ(SongBlockOf(track),
            (LineList{";#TEMPO\t\t100", "#TEMPO-M\t600000", "#BEAT\t\t3/4,24,8", "#KEY\t\t-1,1\t; D  Minor",
                    "#MUSIC-NAME\t\"Title\"", "#COPYRIGHT\t\"Copy\"", "#PROGRAMMER\t\"Pat\"", "#INSTRUMENT\t\"Inst\"",
                    "#MEMO\t\t\"memo\"", ";\t\tinfo", ""}));
}

TEST(SongInfo, ThePreScanStopsAtTheFirstOtherEvent) {
  // A program change, a later tick, a system-exclusive message: what comes
  // after them stays in the body.
  const Bytes tempo = {0xFF, 0x51, 3, 0x0F, 0x42, 0x40};
  // Both stops are at tick 0, so it is the kind of event that ends the scan, not the time.
  for (const Bytes& stop : {Bytes{0xC0, 1}, Bytes{0xF0, 1, 0xF7}}) {
    auto run = Convert(Smf::Format1(480).Track(Join({D(0), stop, D(0), tempo, D(0), kEndOfTrack})));
    EXPECT_EQ(SongBlock(run.output), kDefaults);
    EXPECT_NE(run.output.find("1\t@{TEMPO-M:1000000} ; T60\r\n"), std::string::npos);
  }
  // Here the delta time of 1 alone ends the scan; the body therefore has a rest of one tick before
  // the tempo.
  auto run = Convert(Smf::Format1(480).Track(Join({D(1), tempo, D(0), kEndOfTrack})));
  EXPECT_EQ(SongBlock(run.output), kDefaults);
  EXPECT_EQ(TrackLines(run.output, 1), (LineList{"1\t R1", "1\t@{TEMPO-M:1000000} ; T60", "1\t@E"}));
}

TEST(SongInfo, OnlyTheFirstTrackIsLookedAt) {
  Smf smf = Smf::Format1(480)
                .Track(Join({D(0), kEndOfTrack}))
                .Track(Join({D(0), MetaText(0x03, "Second"), D(0), kEndOfTrack}));
  auto run = Convert(smf);
  EXPECT_EQ(SongBlock(run.output), kDefaults);
  // In a body, the event that gives the first track's title is written as a track name.
  EXPECT_EQ(TrackLines(run.output, 2), (LineList{"2\t@{TRACK-NAME:\"Second\"}", "2\t@E"}));
}

TEST(SongInfo, OtherFormatsStillGetTheBlock) {
  // A format without passes: the header and the block, nothing else.
  Smf smf(5, 480);
  smf.Track(Join({D(0), MetaText(0x03, "Five"), D(0), kEndOfTrack}));
  auto run = Convert(smf);
  EXPECT_EQ(run.status, 0);
  LineList all = Lines(run.output);
  // Eight header lines and the ten of the block leave no room for a track line. The title is at 8
  // + 4 = 12.
  ASSERT_EQ(all.size(), 8u + kDefaults.size());
  EXPECT_EQ(all[12], "#MUSIC-NAME\t\"Five\"");
  EXPECT_EQ(all.back(), "");
}

TEST(SongInfo, LineFeedsInTextsBecomeCrLf) {
  auto run = Convert(Smf::Format1(480).Track(Join({D(0), MetaText(0x03, "A\nB"), D(0), kEndOfTrack})));
  EXPECT_NE(run.output.find("#MUSIC-NAME\t\"A\r\nB\"\r\n"), std::string::npos);
}

TEST(SongInfo, TraceOfThePreScanPrecedesTheBlock) {
  auto run = Convert(Smf::Format1(480).Track(Join({D(0), kEndOfTrack})), [](zelk::Options& o) { o.trace = 1; });
  // The reads are the chunk tag, its length of 4, the delta time and the first two bytes of the
  // end-of-track event; the scan stops there without reading its length byte. No line end follows
  // the trace, so ";#TEMPO" is not at the start of a line and SongBlock could not find it.
  EXPECT_NE(run.output.find("#INCLUDE\t<ROL_GS.SMI>\r\n"
                            "[Read:$4D][Read:$54][Read:$72][Read:$6B][Read:$00][Read:$00][Read:$00][Read:$04]"
                            "[Read:$00][Delta:0][Read:$FF][Read:$2F];#TEMPO\t\t120\r\n"),
            std::string::npos);
}

TEST(SongInfo, HugeLengths) {
  // A length of 2^32 - 1 is negative as a signed count and reads nothing:
  // the title is empty, and the scan and the body go on behind it.
  const Bytes huge = {0x8F, 0xFF, 0xFF, 0xFF, 0x7F};
  auto run = Convert(Smf::Format1(480).Track(Join({D(0), {0xFF, 0x03}, huge, D(0), MetaText(0x02, "after"), D(0),
                                                    {0xFF, 0x06}, huge, D(0), kEndOfTrack})));
  EXPECT_EQ(run.status, 0);
  LineList block = SongBlock(run.output);
  ASSERT_EQ(block.size(), kDefaults.size());
  EXPECT_EQ(block[4], "#MUSIC-NAME\t\"\"");
  EXPECT_EQ(block[5], "#COPYRIGHT\t\"after\"");
  EXPECT_EQ(TrackLines(run.output, 1), (LineList{"1\t@{MARKER:\"\"}", "1\t@E"}));

  // A text that announces 2^31 - 1 bytes in a tiny file ends at the end of
  // the file, with the file header already written.
  for (uint8_t type : {uint8_t{0x01}, uint8_t{0x03}}) {
    // Only eight bytes follow the announced length. The input ends during the pre-scan, before the
    // block is written, so the score holds the header but no ";#TEMPO".
    auto fatal = Convert(Smf::Format1(480).Track(Join({D(0), {0xFF, type, 0x87, 0xFF, 0xFF, 0xFF, 0x7F}, Bytes(8, 'a')})));
    EXPECT_EQ(fatal.status, 1);
    EXPECT_EQ(Lines(fatal.output).front(), ";\tConverted by ZELK");
    EXPECT_EQ(fatal.output.find(";#TEMPO"), std::string::npos);
  }
}

TEST(SongInfo, FileEndingAmongTheLeadingEventsIsFatal) {
  Bytes file = Smf::Format1(480).Track({}).Build();
  file.resize(file.size() - 8);  // no "MTrk" after the header
  EXPECT_EQ(Convert(file).status, 1);
  // The tempo event announces three bytes and the file ends after one.
  EXPECT_EQ(Convert(Smf::Format1(480).Track({0x00, 0xFF, 0x51, 0x03, 0x07})).status, 1);
}

}  // namespace
