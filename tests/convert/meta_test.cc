#include <gtest/gtest.h>

#include <string>

#include "convert/convert.h"
#include "support/test.h"

namespace {

// A format 1 file whose second track holds `events`; the first track is empty,
// so the song information block takes nothing from them.
Smf InSecondTrack(const Bytes& events) {
  return Smf::Format1(480).Track(Join({D(0), kEndOfTrack})).Track(events);
}

LineList SecondTrack(const Bytes& events, const Setup& setup = {}) {
  return TrackLines(Convert(InSecondTrack(events), setup).output, 2);
}

// The line written for one meta event at tick 0 of the second track.
std::string OneMeta(const Bytes& event) {
  LineList body = SecondTrack(Join({D(0), event, D(0), kEndOfTrack}));
  if (body.size() != 2 || body[1] != "2\t@E") return "(unexpected: " + testing::PrintToString(body) + ")";
  return body[0].substr(2);
}


struct MetaCase {
  Bytes event;
  const char* want;
};

TEST(Meta, CommandTable) {
  const MetaCase kCases[] = {
      {{0xFF, 0x00, 2, 0x00, 0x01}, "@{SEQUENCE-NUMBER:$00,$01}"},
      {{0xFF, 0x00, 0}, "@{SEQUENCE-NUMBER:}"},
      {MetaText(0x01, "hello"), "@{REM:\"hello\"}"},
      {MetaText(0x02, "(C) 1990"), "@{COPYRIGHT:\"(C) 1990\"}"},
      {MetaText(0x03, "Piano"), "@{TRACK-NAME:\"Piano\"}"},
      {MetaText(0x04, "Organ"), "@{TRACK-INST:\"Organ\"}"},
      {MetaText(0x05, "la la"), "@{MESSAGE:\"la la\"}"},
      {MetaText(0x06, "Chorus"), "@{MARKER:\"Chorus\"}"},
      {MetaText(0x07, "cue"), "@{QUE-POINT:\"cue\"}"},
      {MetaText(0x06, ""), "@{MARKER:\"\"}"},
      {{0xFF, 0x21, 1, 5}, "@{MIDI-PORT:  5}"},
      {{0xFF, 0x21, 1, 200}, "@{MIDI-PORT:200}"},
      {{0xFF, 0x51, 3, 0x07, 0xA1, 0x20}, "@{TEMPO-M:500000} ; T120"},
      {{0xFF, 0x51, 3, 0x0F, 0x42, 0x40}, "@{TEMPO-M:1000000} ; T60"},
      // Four bytes fill all 32 bits; a fifth pushes the first one out.
      {{0xFF, 0x51, 4, 0x01, 0x02, 0x03, 0x04}, "@{TEMPO-M:16909060} ; T3"},
      {{0xFF, 0x51, 5, 0x01, 0x02, 0x03, 0x04, 0x05}, "@{TEMPO-M:33752069} ; T1"},
      {{0xFF, 0x51, 4, 0xFF, 0xFF, 0xFF, 0xFF}, "@{TEMPO-M:4294967295} ; T0"},
      // A tempo of 0 has no quotient; 0 is shown.
      {{0xFF, 0x51, 3, 0x00, 0x00, 0x00}, "@{TEMPO-M:0} ; T0"},
      {{0xFF, 0x51, 0}, "@{TEMPO-M:0} ; T0"},
      {{0xFF, 0x54, 5, 0x60, 0x00, 0x00, 0x00, 0x00}, "@{SMPTE:$60,$00,$00,$00,$00}"},
      {{0xFF, 0x58, 4, 6, 3, 24, 8}, "@{BEAT:6/8,24,8}"},
      {{0xFF, 0x58, 4, 4, 2, 24, 8}, "@{BEAT:4/4,24,8}"},
      {{0xFF, 0x58, 4, 3, 0, 96, 8}, "@{BEAT:3/1,96,8}"},
      {{0xFF, 0x58, 4, 4, 14, 24, 8}, "@{BEAT:4/16384,24,8}"},
      {{0xFF, 0x58, 4, 4, 15, 24, 8}, "@{BEAT:4/-32768,24,8}"},
      {{0xFF, 0x58, 4, 4, 16, 24, 8}, "@{BEAT:4/0,24,8}"},
      {{0xFF, 0x58, 4, 4, 255, 24, 8}, "@{BEAT:4/0,24,8}"},
      {{0xFF, 0x59, 2, 0xFD, 0x00}, "@{KEY:-3,0}\t; E- Major"},
      {{0xFF, 0x59, 2, 0x00, 0x00}, "@{KEY:+0,0}\t; C  Major"},
      {{0xFF, 0x59, 2, 0x03, 0x01}, "@{KEY:+3,1}\t; F+ Minor"},
      {{0xFF, 0x59, 2, 0x80, 0x00}, "@{KEY:-128,0}"},
      {{0xFF, 0x59, 2, 0x01, 0x02}, "@{KEY:+1,2}"},
      {{0xFF, 0x7F, 3, 0x00, 0x00, 0x41}, "@{OUTPUT:$FF,$7F,$03,$00,$00,$41}"},
      {{0xFF, 0x60, 0}, "@{OUTPUT:$FF,$60,$00}"},
      {{0xFF, 0x20, 1, 0x09}, "@{OUTPUT:$FF,$20,$01,$09}"},
  };
  for (const MetaCase& c : kCases) EXPECT_EQ(OneMeta(c.event), c.want) << testing::PrintToString(c.event);
}

TEST(Meta, FixedSizeEventsIgnoreTheLengthByte) {
  // The port, time and key signature read their own number of bytes; a
  // wrong length byte does not throw the reader off the events.
  EXPECT_EQ(OneMeta({0xFF, 0x21, 0, 7}), "@{MIDI-PORT:  7}");
  EXPECT_EQ(OneMeta({0xFF, 0x58, 9, 3, 2, 24, 8}), "@{BEAT:3/4,24,8}");
  EXPECT_EQ(OneMeta({0xFF, 0x59, 0, 0xFF, 0x01}), "@{KEY:-1,1}\t; D  Minor");
}

TEST(Meta, StateWrittenByTheCommands) {
  ContextRun run = ConvertInContext(InSecondTrack(Join({D(0),
                                                        {0xFF, 0x58, 4, 6, 3, 24, 8},
                                                        D(0),
                                                        {0xFF, 0x59, 2, 0xFD, 0x00},
                                                        D(0),
                                                        {0xFF, 0x21, 1, 9},
                                                        D(0),
                                                        kEndOfTrack})));
  EXPECT_EQ(run.file.beatsPerMeasure, 6);
  EXPECT_EQ(run.file.beatUnit, 8);
  EXPECT_EQ(run.file.keySharps, -3);
  EXPECT_EQ(run.pass.midiPort, 9);

  EXPECT_EQ(
      ConvertInContext(InSecondTrack(Join({D(0), {0xFF, 0x58, 4, 2, 15, 24, 8}, D(0), kEndOfTrack}))).file.beatUnit,
      -32768);
  EXPECT_EQ(
      ConvertInContext(InSecondTrack(Join({D(0), {0xFF, 0x58, 4, 2, 40, 24, 8}, D(0), kEndOfTrack}))).file.beatUnit, 0);
}

TEST(Meta, KeySignatureSpellsTheNotesThatFollow) {
  EXPECT_EQ(SecondTrack(Join({D(0), {0xFF, 0x59, 2, 0xFF, 0x00}, D(0), {0x90, 70, 100}, D(480), {0x80, 70, 64},
                              D(0), kEndOfTrack})),
            (LineList{"2\t@{KEY:-1,0}\t; F  Major", "2\t@Z  1", "2\to4b- (100)480,480", "2\t@E"}));
}

TEST(Meta, TimeSignatureSetsTheMeasureOfLaterTracks) {
  // A 3/4 written in the first track's body gives every later track
  // measures of 3 * 480 ticks.
  Smf smf = Smf::Format1(480)
                .Track(Join({D(0), {0xC0, 0}, D(0), {0xFF, 0x58, 4, 3, 2, 24, 8}, D(0), kEndOfTrack}))
                .Track(Join({D(0), {0x90, 60, 100}, D(1440), {0x80, 60, 64}, D(0), {0x90, 62, 100}, D(480),
                             {0x80, 62, 64}, D(0), kEndOfTrack}));
  EXPECT_EQ(TrackLines(Convert(smf).output, 2), (LineList{"2\t@Z  1", "2\to4c  (100)1440,1440", "2\t\t\t\t; Meas   2",
                                                        "2\to4d  (100)480,480", "2\t@E"}));
}

TEST(Meta, FlushesPendingNotesFirst) {
  EXPECT_EQ(SecondTrack(Join({D(0), {0x90, 60, 100}, D(480), {0x80, 60, 64}, D(0), {0xFF, 0x51, 3, 0x07, 0xA1, 0x20},
                              D(0), kEndOfTrack})),
            (LineList{"2\t@Z  1", "2\to4c  (100)480,480", "2\t@{TEMPO-M:500000} ; T120", "2\t@E"}));
}

TEST(Meta, TextEscapes) {
  // One byte at a time: quote and backslash get a backslash, LF and CR their
  // letters, other control bytes a hex escape; 0x80 to 0xFF pass unchanged,
  // also a 0x5C that is the second byte of a double-byte character.
  const std::string raw = std::string("a\"\\\t\r\n", 6) + std::string(1, '\0') + "\x81\x5C\xFF" + "~";
  const std::string escaped = "a\\\"\\\\\\$09\\r\\n\\$00\x81\\\\\xFF~";
  EXPECT_EQ(OneMeta(MetaText(0x06, raw)), "@{MARKER:\"" + escaped + "\"}");
  EXPECT_EQ(OneMeta(MetaText(0x03, raw)), "@{TRACK-NAME:\"" + escaped + "\"}");
  // A type-1 text is held as a string: it ends at its first NUL.
  EXPECT_EQ(OneMeta(MetaText(0x01, raw)), "@{REM:\"a\\\"\\\\\\$09\\r\\n\"}");
}

TEST(Meta, LongLengthsAreVariableLengthQuantities) {
  // 200 bytes have the length 81 48; all are written, and the next event is
  // read correctly.
  std::string text(200, 'x');
  Bytes event = MetaText(0x06, text);
  ASSERT_EQ(event[2], 0x81);
  ASSERT_EQ(event[3], 0x48);
  EXPECT_EQ(SecondTrack(Join({D(0), event, D(0), {0xC0, 3}, D(0), kEndOfTrack})),
            (LineList{"2\t@{MARKER:\"" + text + "\"}", "2\t@Z  1", "2\t@  3", "2\t@E"}));
  EXPECT_EQ(SecondTrack(Join({D(0), MetaText(0x01, text), D(0), {0xC0, 3}, D(0), kEndOfTrack})),
            (LineList{"2\t@{REM:\"" + text + "\"}", "2\t@Z  1", "2\t@  3", "2\t@E"}));
}

TEST(Meta, LongTempoAndOutputEvents) {
  // A tempo of 128 bytes keeps its last four; an unknown event lists its
  // length bytes as they stand, then its data.
  Bytes tempo = {0xFF, 0x51, 0x81, 0x00};
  for (int i = 0; i < 124; ++i) tempo.push_back(0xEE);
  tempo.insert(tempo.end(), {0x00, 0x0F, 0x42, 0x40});
  Bytes output = {0xFF, 0x7F, 0x81, 0x00};
  std::string list = "@{OUTPUT:$FF,$7F,$81,$00";
  for (int i = 0; i < 128; ++i) {
    output.push_back(static_cast<uint8_t>(i));
    char item[8];
    std::snprintf(item, sizeof item, ",$%02X", i);
    list += item;
  }
  list += "}";
  EXPECT_EQ(SecondTrack(Join({D(0), tempo, D(0), output, D(0), {0xC0, 3}, D(0), kEndOfTrack})),
            (LineList{"2\t@{TEMPO-M:1000000} ; T60", "2\t" + list, "2\t@Z  1", "2\t@  3", "2\t@E"}));
}

TEST(Meta, LengthsOfTwoToTheThirtyFirstOrMoreReadNothing) {
  // 8F FF FF FF 7F is 2^32 - 1, negative as a signed count: no data bytes.
  const Bytes huge = {0x8F, 0xFF, 0xFF, 0xFF, 0x7F};
  EXPECT_EQ(OneMeta(Join({{0xFF, 0x01}, huge})), "@{REM:\"\"}");
  EXPECT_EQ(OneMeta(Join({{0xFF, 0x06}, huge})), "@{MARKER:\"\"}");
  EXPECT_EQ(OneMeta(Join({{0xFF, 0x00}, huge})), "@{SEQUENCE-NUMBER:}");
  EXPECT_EQ(OneMeta(Join({{0xFF, 0x51}, huge})), "@{TEMPO-M:0} ; T0");
  EXPECT_EQ(OneMeta(Join({{0xFF, 0x7F}, huge})), "@{OUTPUT:$FF,$7F,$8F,$FF,$FF,$FF,$7F}");
}

TEST(Meta, AnnouncedLengthBeyondTheFileIsFatal) {
  // A text that announces 2^31 - 1 bytes in a tiny file: the read meets the
  // end of the file, without first reserving room for the announced length.
  for (uint8_t type : {uint8_t{0x01}, uint8_t{0x06}}) {
    auto run = Convert(InSecondTrack(Join({D(0), {0xFF, type, 0x87, 0xFF, 0xFF, 0xFF, 0x7F}, Bytes(10, 'a')})));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("2\t@%0 "), std::string::npos);
  }
}

TEST(Meta, EventsTakenIntoTheSongBlockAreLeftOut) {
  // The leading track name, time signature and tempo are in the header; a
  // later track name is written. A left-out event adds no line.
  Smf smf = Smf::Format1(480).Track(Join({D(0), MetaText(0x03, "Song"), D(0), {0xFF, 0x58, 4, 3, 2, 24, 8}, D(0),
                                          {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}, D(0), {0xC0, 1}, D(0),
                                          MetaText(0x03, "Verse"), D(0), kEndOfTrack}));
  auto run = ConvertInContext(smf.Build());
  const FileState& state = run.file;
  EXPECT_EQ(TrackLines(run.output, 1), (LineList{"1\t@Z  1", "1\t@  1", "1\t@{TRACK-NAME:\"Verse\"}", "1\t@E"}));
  // The time signature went into the header, so 4/4 stays in force.
  EXPECT_EQ(state.beatsPerMeasure, 4);
  EXPECT_EQ(state.beatUnit, 4);
  EXPECT_EQ(state.countTitle, 0);
  EXPECT_EQ(state.countTimeSig, 0);
  EXPECT_EQ(state.countTempo, 0);
}

TEST(Meta, LeftOutKeySignatureKeepsTheSpelling) {
  Smf smf = Smf::Format1(480).Track(Join({D(0), {0xFF, 0x59, 2, 0xFE, 0x00}, D(0), {0x90, 70, 100}, D(480),
                                          {0x80, 70, 64}, D(0), kEndOfTrack}));
  auto run = ConvertInContext(smf.Build());
  EXPECT_EQ(TrackLines(run.output, 1), (LineList{"1\t@Z  1", "1\to4a+ (100)480,480", "1\t@E"}));
  EXPECT_EQ(run.file.keySharps, 0);
}

TEST(Meta, TaggedTextsAreLeftOutOnce) {
  // Each tagged text of the leading events is left out once; met again, it
  // is written whole, tag included. A text without a tag is always written.
  Bytes memo = MetaText(0x01, "MEMO:first take");
  Smf smf = Smf::Format1(480).Track(Join({D(0), memo, D(0), MetaText(0x01, "plain"), D(0), MetaText(0x01, "INFO:x"), D(0),
                                          MetaText(0x01, "PROGRAMMER:Ann"), D(0), {0xC0, 1}, D(0), memo, D(0),
                                          MetaText(0x01, "PROGRAMMER:Ann"), D(0), kEndOfTrack}));
  EXPECT_EQ(TrackLines(Convert(smf).output, 1),
            (LineList{"1\t@{REM:\"plain\"}", "1\t@Z  1", "1\t@  1", "1\t@{REM:\"MEMO:first take\"}",
                    "1\t@{REM:\"PROGRAMMER:Ann\"}", "1\t@E"}));
}

TEST(Meta, TwoLeadingCopyrightsAreBothLeftOut) {
  Smf smf = Smf::Format1(480).Track(Join({D(0), MetaText(0x02, "one"), D(0), MetaText(0x02, "two"), D(0), {0xC0, 1}, D(0),
                                          MetaText(0x02, "three"), D(0), kEndOfTrack}));
  EXPECT_EQ(TrackLines(Convert(smf).output, 1),
            (LineList{"1\t@Z  1", "1\t@  1", "1\t@{COPYRIGHT:\"three\"}", "1\t@E"}));
}

TEST(Meta, FormatZeroWritesMetaEventsInTheFirstPassOnly) {
  // Passes 1 to 16 read past every meta event but the end of the track,
  // long ones included, and their state stays untouched.
  Smf smf = Smf::Format0(480).Track(Join({D(0), {0xC0, 1}, D(0), MetaText(0x06, std::string(200, 'm')), D(0),
                                          {0xFF, 0x59, 2, 0xFF, 0x00}, D(0), {0xFF, 0x21, 1, 3}, D(0), {0xC1, 2},
                                          D(0), kEndOfTrack}));
  auto run = ConvertInContext(smf.Build());
  EXPECT_EQ(TrackLines(run.output, 1), (LineList{"1\t@{MARKER:\"" + std::string(200, 'm') + "\"}",
                                               "1\t@{KEY:-1,0}\t; F  Major", "1\t@{MIDI-PORT:  3}", "1\t@E"}));
  EXPECT_EQ(TrackLines(run.output, 2), (LineList{"2\t@Z  1", "2\t@  1", "2\t@E"}));
  EXPECT_EQ(TrackLines(run.output, 3), (LineList{"3\t@Z  2", "3\t@  2", "3\t@E"}));
  EXPECT_EQ(TrackLines(run.output, 17), (LineList{"17\t@E"}));
  EXPECT_EQ(run.pass.midiPort, 0);
}

TEST(Meta, TraceShowsTheBytesReadBeforeTheFlush) {
  // The tempo's bytes are read before the pending notes are written.
  auto run = Convert(
      InSecondTrack(
          Join({D(0), {0x90, 60, 100}, D(480), {0x80, 60, 64}, D(0), {0xFF, 0x51, 1, 0x10}, D(0), kEndOfTrack})),
      [](zelk::Options& o) { o.trace = 1; });
  EXPECT_NE(run.output.find("[Read:$FF][Read:$51][Read:$01][Read:$10]o4c  (100)480,480"), std::string::npos);
}

}  // namespace
