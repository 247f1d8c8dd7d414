// The way back (zelk::ToMidi): scores of small files and of generated songs
// compile into files that convert to the same score under every switch set
// but -$, hand edits compile to what they say, and every bad score gives its
// line, column and what was expected there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test.h"

namespace {

struct SwitchSet {
  const char* name;
  Setup setup;
};

const std::vector<SwitchSet>& SwitchSets() {
  static const std::vector<SwitchSet> sets = {
      {"none", {}},
      {"-D", [](zelk::Options& o) { o.direct = true; }},
      {"-W", [](zelk::Options& o) { o.longForm = true; }},
      {"-V", [](zelk::Options& o) { o.verbose = true; }},
      {"-D -W", [](zelk::Options& o) { o.direct = o.longForm = true; }},
      {"-M0", [](zelk::Options& o) { o.modeMask = 0; }},
      {"-M1", [](zelk::Options& o) { o.modeMask = 1; }},
      {"-M2", [](zelk::Options& o) { o.modeMask = 2; }},
      {"-D -W -V -M0", [](zelk::Options& o) { o.direct = o.longForm = o.verbose = true, o.modeMask = 0; }},
  };
  return sets;
}

zelk::ScoreResult Compile(const std::string& score, std::string& midi) {
  zelk::Options options;
  options.inputName = "song.zlk";
  return zelk::ToMidi(score, options, midi);
}

// The first line where two scores differ, both ways, or "".
std::string FirstDifference(const std::string& a, const std::string& b) {
  const LineList x = Lines(a), y = Lines(b);
  for (std::size_t i = 0; i < x.size() || i < y.size(); ++i) {
    const std::string l = i < x.size() ? x[i] : "(none)", r = i < y.size() ? y[i] : "(none)";
    if (l != r) return "line " + std::to_string(i + 1) + ": [" + l + "] came back as [" + r + "]";
  }
  return "";
}

// The classes of file whose score may not come back: a track (in format 0, a
// channel) that strikes a key again while it still sounds, or that ends a
// note at a tick after another began there (the reader puts note-offs first).
enum class Class { kNone, kRestruck, kOffAfterOn };
Class ClassOf(const Bytes& f) {
  Class found = Class::kNone;
  const int format = f[8] << 8 | f[9];
  std::size_t p = 14;
  while (p + 8 <= f.size()) {
    const uint32_t length = uint32_t{f[p + 4]} << 24 | uint32_t{f[p + 5]} << 16 | uint32_t{f[p + 6]} << 8 | f[p + 7];
    std::size_t q = p + 8;
    const std::size_t end = std::min(f.size(), q + length);
    p = q + length;
    std::vector<bool> sounding(16 * 128, false);
    std::vector<uint32_t> onAt(16, UINT32_MAX);  // the tick of the channel's last note-on
    uint32_t tick = 0;
    uint8_t status = 0;
    auto vlq = [&] {
      uint32_t v = 0;
      while (q < end) {
        const uint8_t b = f[q++];
        v = (v << 7) | (b & 0x7F);
        if ((b & 0x80) == 0) break;
      }
      return v;
    };
    while (q < end) {
      tick += vlq();
      if (q >= end) break;
      uint8_t b = f[q];
      if (b == 0xFF) {
        q += 2;
        q += vlq();
        continue;
      }
      if (b == 0xF0 || b == 0xF7) {
        ++q;
        q += vlq();
        continue;
      }
      if (b & 0x80) {
        status = b;
        ++q;
      }
      const int kind = status & 0xF0;
      const int size = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
      if (q + size > end) break;
      const int pass = format == 0 ? (status & 0x0F) : 0;
      const int slot = pass * 128 + (f[q] & 0x7F);
      if (kind == 0x90 && f[q + 1] != 0) {
        if (sounding[slot]) return Class::kRestruck;
        sounding[slot] = true;
        onAt[pass] = tick;
      } else if (kind == 0x80 || kind == 0x90) {
        if (onAt[pass] == tick) found = Class::kOffAfterOn;
        sounding[slot] = false;
      }
      q += size;
    }
  }
  return found;
}

// The score of `file` under `set`, compiled and converted again: the same,
// or (counted in `classes`, by class) a file of a class above.
void ExpectFixpoint(const Bytes& file, const SwitchSet& set, const std::string& what, int* classes = nullptr) {
  const Conversion first = Convert(file, set.setup);
  ASSERT_EQ(0, first.status) << what;
  std::string midi;
  const zelk::ScoreResult compiled = Compile(first.output, midi);
  ASSERT_TRUE(compiled.ok()) << what << " [" << set.name << "]: " << zelk::FormatDiagnostic(compiled, "zelk");
  const Conversion again = Convert(AsBytes(midi), set.setup);
  ASSERT_EQ(0, again.status) << what;
  if (first.output == again.output) return;
  const Class c = ClassOf(file);
  if (classes != nullptr && c != Class::kNone) {
    ++classes[static_cast<int>(c)];
    return;
  }
  ADD_FAILURE() << what << " [" << set.name << "]: " << FirstDifference(first.output, again.output);
}

// One file for each family of line forms.
std::vector<std::pair<std::string, Bytes>> Fixtures() {
  std::vector<std::pair<std::string, Bytes>> files;
  const Bytes song = Join({D(0), MetaText(0x03, "Song \"one\""), D(0), MetaText(0x02, "(C) \\ me"), D(0),
                           MetaText(0x01, "PROGRAMMER:who"), D(0), MetaText(0x01, "MEMO:a\r\nb"), D(0),
                           MetaText(0x01, "INFO:note"), D(0), {0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0}, D(0),
                           {0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08}, D(0), {0xFF, 0x59, 0x02, 0xFD, 0x01}});
  files.push_back({"song directives, notes, chords, rests",
                   Smf::Format1(480)
                       .Track(Join({song, D(0), {0x90, 60, 100}, D(0), {0x90, 64, 90}, D(240), {0x80, 64, 64},
                                    D(240), {0x80, 60, 30}, D(480), {0x90, 62, 1}, D(0), {0x90, 62, 0}, D(960),
                                    kEndOfTrack}))
                       .Build()});
  files.push_back({"held notes, remainders, re-struck keys",
                   Smf::Format1(96)
                       .Track(Join({D(0), {0x90, 48, 80}, D(24), {0xC0, 5}, D(24), {0x90, 60, 100}, D(24), {0xC0, 6},
                                    D(24), {0x80, 60, 64}, D(0), {0x80, 48, 64}, D(10), {0x90, 50, 70}, D(5),
                                    {0xB0, 7, 100}, D(0), {0x80, 50, 64}, D(7), kEndOfTrack}))
                       .Build()});
  files.push_back({"controllers, named and generic, and parameters",
                   Smf::Format1(480)
                       .Track(Join({D(0), {0xB0, 101, 0}, D(0), {0xB0, 100, 0}, D(0), {0xB0, 6, 2}, D(0),
                                    {0xB0, 38, 0}, D(10), {0xB0, 99, 24}, D(0), {0xB0, 98, 36}, D(0), {0xB0, 6, 64},
                                    D(0), {0xB0, 3, 10}, D(0), {0xB0, 10, 64}, D(0), {0xB0, 11, 90}, D(0),
                                    {0xB0, 123, 0}, D(0), {0xB0, 123, 5}, D(0), {0xB0, 120, 9}, D(0),
                                    {0xB0, 126, 1}, D(0), {0xB0, 64, 127}, D(5), {0xE0, 0, 0}, D(5),
                                    {0xE0, 0x7F, 0x7F}, D(5), {0xD0, 33}, D(5), {0xA0, 61, 100}, D(5),
                                    {0xC1, 0}, D(5), {0x99, 36, 100}, D(5), {0x89, 36, 0}, D(0), kEndOfTrack}))
                       .Build()});
  files.push_back({"meta events of every kind",
                   Smf::Format1(480)
                       .Track(Join({D(0), {0xC0, 1}, D(0), MetaText(0x03, "late name"), D(0),
                                    {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}, D(0), {0xFF, 0x00, 0x02, 0x00, 0x01},
                                    D(1), MetaText(0x01, "free text\t\"x\""), D(1), MetaText(0x05, "la\nla"), D(1),
                                    MetaText(0x06, "mark"), D(1), MetaText(0x07, "cue"), D(1),
                                    MetaText(0x04, "inst"), D(1), {0xFF, 0x21, 0x01, 0x02}, D(1),
                                    {0xFF, 0x54, 0x05, 0x60, 0, 3, 0, 0}, D(1), {0xFF, 0x58, 0x04, 6, 3, 24, 8},
                                    D(1), {0xFF, 0x59, 0x02, 0x02, 0x00}, D(1), {0xFF, 0x7F, 0x03, 0, 0, 0x41},
                                    D(1), {0xFF, 0x51, 0x04, 0x01, 0x00, 0x00, 0x00}, D(1), {0x90, 70, 80}, D(9),
                                    {0x80, 70, 64}, D(1), kEndOfTrack}))
                       .Build()});
  files.push_back(
      {"system exclusive, named, raw and escaped",
       Smf::Format1(480)
           .Track(Join({D(0), {0xF0, 5, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, D(0), {0xF0, 5, 0x7E, 0x7F, 0x09, 0x02, 0xF7},
                        D(0), {0xF0, 10, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}, D(0),
                        {0xF0, 10, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, 0x7F, 0x3D, 0xF7}, D(0),
                        {0xF0, 10, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30, 0x04, 0x0B, 0xF7}, D(0), {0x90, 1, 1},
                        D(0), {0x80, 1, 64}, D(0), {0xF0, 10, 0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x15, 0x02, 0x19, 0xF7},
                        D(0), {0xF0, 10, 0x41, 0x10, 0x42, 0x12, 0x40, 0x11, 0x15, 0x02, 0x18, 0xF7}, D(0),
                        {0xF0, 10, 0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x13, 0x01, 0x1C, 0xF7}, D(0),
                        {0xF0, 10, 0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x0A, 0x01, 0x25, 0xF7}, D(0),
                        {0xF0, 10, 0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x18, 0x00, 0x18, 0xF7}, D(0),
                        {0xF0, 12, 0x41, 0x10, 0x45, 0x12, 0x10, 0x00, 0x00, 'a', '"', 0x82, 0x5C, 0xF7}, D(0),
                        {0xF0, 0x80, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, D(0), {0xF0, 0}, D(0), {0xF7, 2, 0x41, 0x42},
                        D(0), {0xF7, 0}, D(0), kEndOfTrack}))
           .Build()});
  // A sysex of 128 bytes: the long length.
  Bytes longSysex = {0xF0, 0x81, 0x00};
  for (int i = 0; i < 127; ++i) longSysex.push_back(static_cast<uint8_t>(i));
  longSysex.push_back(0xF7);
  files.push_back({"a long system-exclusive message", Smf::Format1(480).Track(Join({D(0), longSysex, D(0), kEndOfTrack})).Build()});
  files.push_back({"format 0: channels merged back",
                   Smf::Format0(480)
                       .Tracks(1)
                       .Track(Join({D(0), MetaText(0x03, "zero"), D(0), {0x91, 60, 100}, D(0),
                                    {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}, D(0), {0x99, 36, 90}, D(240),
                                    {0x89, 36, 0}, D(0), {0xF0, 3, 1, 2, 0xF7}, D(240), {0x81, 60, 64}, D(0),
                                    {0xFF, 0x06, 0x01, 'm'}, D(100), {0xB1, 7, 90}, D(20), kEndOfTrack}))
                       .Build()});
  files.push_back({"several tracks, later events first, a wrapped end",
                   Smf::Format1(120)
                       .Track(Join({D(300), MetaText(0x06, "late"), D(0), kEndOfTrack}))
                       .Track(Join({D(500), {0x92, 72, 100}, D(100), {0x82, 72, 64}, D(0xFFFFFFF0u), kEndOfTrack}))
                       .Track(Join({D(0), kEndOfTrack}))
                       .Build()});
  return files;
}

TEST(ScoreReader, EveryFamilyOfLinesComesBackUnderEverySwitchSet) {
  for (const auto& [what, file] : Fixtures())
    for (const SwitchSet& set : SwitchSets()) ExpectFixpoint(file, set, what);
}

TEST(ScoreReader, GeneratedSongsComeBack) {
  int classes[3] = {0, 0, 0};
  for (uint32_t seed = 1; seed <= 24; ++seed)
    for (const SwitchSet& set : SwitchSets())
      ExpectFixpoint(GenerateSong(seed), set, "seed " + std::to_string(seed), classes);
  std::printf("generated songs, of %d conversions: %d strike a sounding key, %d end a note after one began at its tick\n",
              24 * 9, classes[1], classes[2]);
}

TEST(ScoreReader, TheTraceIsReadPast) {
  const Bytes file = Fixtures()[0].second;
  const Conversion traced = Convert(file, [](zelk::Options& o) { o.trace = true; });
  const Conversion plain = Convert(file);
  std::string midi;
  ASSERT_TRUE(Compile(traced.output, midi).ok());
  EXPECT_EQ(plain.output, Convert(AsBytes(midi)).output);
}

const char kHeader[] =
    ";\tConverted by ZELK\r\n;\tNumber of track : 1\r\n\r\n#FORMAT\t\t1\r\n#DIVISION\t480\r\n"
    "#INCLUDE\t<SMFSTD.SMI>\r\n;#TEMPO\t\t120\r\n#TEMPO-M\t500000\r\n#BEAT\t\t4/4,48,8\r\n#KEY\t\t+0,0\t; C  Major\r\n"
    "#MUSIC-NAME\t\"\"\r\n#COPYRIGHT\t\"\"\r\n#PROGRAMMER\t\"\"\r\n#INSTRUMENT\t\"\"\r\n#MEMO\t\t\"\"\r\n\r\n\r\n"
    "1\t@%0 @Q0 Q0 L0,0 L*0 L!0 O3 U64 @[3 @]3 @<+1 @>-1\r\n1\t\t\t\t; Meas   1\r\n";  // lines 1 to 19

TEST(ScoreReader, HandEditsCompileToWhatTheySay) {
  // Another velocity, a note moved, a comment, a line deleted.
  const std::string score = std::string(kHeader) +
                            "1\t@Z  1\r\n"
                            "; a comment of my own\r\n"
                            "1\to4c  ( 99)480,240\t; louder\r\n"
                            "1\tR240\r\n"
                            "1\to4e  (100, 30)480,480\r\n"
                            "1\t@E\r\n";
  std::string midi;
  ASSERT_TRUE(Compile(score, midi).ok());
  // The rest after the note is the note's step again, as the program writes it.
  EXPECT_EQ((LineList{"1\t@Z  1", "1\to4c  ( 99)720,240", "1\to4e  (100, 30)480,480", "1\t@E"}),
            TrackLines(Convert(AsBytes(midi)).output, 1));
}

TEST(ScoreReader, EveryBadScoreSaysWhereAndWhat) {
  struct Case {
    std::string body;  // the lines after the track header (line 20 on)
    uint64_t line, column;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"1\to4c  (200)480,480\r\n1\t@E\r\n", 20, 9, "a velocity from 0 to 127 was expected"},
      {"1\to4c  (100,128)480,480\r\n1\t@E\r\n", 20, 13, "a velocity from 0 to 127 was expected"},
      {"1\to10c  (100)480,480\r\n1\t@E\r\n", 20, 4, "an octave from -1 to 9 was expected"},
      {"1\to9a  (100)480,480\r\n1\t@E\r\n", 20, 3, "a key from o-1c to o9g was expected"},
      {"1\to4h  (100)480,480\r\n1\t@E\r\n", 20, 5, "a pitch name from a to g was expected"},
      {"1\t!  128(100)480,480\r\n1\t@E\r\n", 20, 6, "a key from 0 to 127 was expected"},
      {"1\to4c  (100)2147483648,0\r\n1\t@E\r\n", 20, 13, "a step from 0 to 2147483647 ticks was expected"},
      {"1\tR2147483647\r\n1\tR1\r\n1\t@E\r\n", 21, 3,
       "a number of ticks that keeps the track within 2147483647 was expected"},
      {"1\to4c  (100)480\r\n1\t@E\r\n", 20, 16, "',' and a gate time were expected"},
      {"1\tV128\r\n1\t@E\r\n", 20, 4, "a value from 0 to 127 was expected"},
      {"1\t@B 8192\r\n1\t@E\r\n", 20, 6, "a pitch bend from -8192 to 8191 was expected"},
      {"1\t@Z 17\r\n1\t@E\r\n", 20, 6, "a channel from 1 to 16 was expected"},
      {"1\t@G  3,  9 x\r\n1\t@E\r\n", 20, 13, "the end of the line or a comment after \";\" was expected"},
      {"1\t${VOLUME:100\r\n1\t@E\r\n", 20, 15, "'}' was expected"},
      {"1\t${LOUDNESS:100}\r\n1\t@E\r\n", 20, 5, "the name of a command of the score was expected"},
      {"1\t@{MARKER:\"open}\r\n1\t@E\r\n", 20, 18, "a closing '\"' was expected"},
      {"1\t@{REM:\"a\\qb\"}\r\n1\t@E\r\n", 20, 11, "an escape \\n, \\r, \\\", \\\\ or \\$XX was expected"},
      {"1\t@{OUTPUT:$FF,$7F,$03,$00}\r\n1\t@E\r\n", 20, 12, "as many data bytes as the length says were expected"},
      {"1\tX $F0,$4G\r\n1\t@E\r\n", 20, 9, "a byte such as $7F was expected"},
      {"1\tplay\r\n1\t@E\r\n", 20, 3, "a note, a rest or a command of the score was expected"},
      {"2\tV100\r\n1\t@E\r\n", 20, 1, "the number of the track being read was expected"},
      {"1\tV100\r\n", 21, 1, "the end of the track, @E, was expected"},
      {"1\tV100\r\n1\t@E\r\n\r\n\r\n3\t@%0 @Q0 Q0 L0,0 L*0 L!0 O3 U64 @[3 @]3 @<+1 @>-1\r\n", 24, 1,
       "the number of the next track was expected"},
      {"1\tV100\r\n1\t@E\r\nrest\r\n", 22, 1,
       "a track, beginning with its number, a tab and @%0 @Q0 ..., was expected"},
  };
  for (const Case& c : cases) {
    std::string midi = "kept";
    const zelk::ScoreResult result = Compile(kHeader + c.body, midi);
    EXPECT_EQ(zelk::Failure::kBadScore, result.failure) << c.body;
    EXPECT_EQ(c.line, result.line) << c.body;
    EXPECT_EQ(c.column, result.column) << c.body;
    EXPECT_EQ("zelk: song.zlk:" + std::to_string(c.line) + ":" + std::to_string(c.column) + ": " + c.expected + "\n",
              zelk::FormatDiagnostic(result, "zelk"))
        << c.body;
    EXPECT_EQ("kept", midi) << "nothing is written for a bad score";
  }
}

TEST(ScoreReader, AHeaderOfNoFormIsRefused) {
  std::string midi;
  const zelk::ScoreResult result = Compile("#DIVISION\t480\r\n#SPEED\t3\r\n", midi);
  EXPECT_EQ(zelk::Failure::kBadScore, result.failure);
  EXPECT_EQ(2u, result.line);
  EXPECT_EQ(1u, result.column);
}

TEST(ScoreReader, AScoreCutAtAnyLineIsRefusedOrWhole) {
  // Cut after every line: before the last track's end, a track that never
  // ends; after it, a whole score that compiles.
  const Conversion first = Convert(Fixtures()[1].second);
  const std::string& score = first.output;
  std::size_t cuts = 0;
  for (std::size_t at = score.find('\n'); at != std::string::npos; at = score.find('\n', at + 1)) {
    const std::string part = score.substr(0, at + 1);
    std::string midi;
    const zelk::ScoreResult result = Compile(part, midi);
    const bool whole = part.find("\t@E\r\n") != std::string::npos;
    if (whole) {
      EXPECT_TRUE(result.ok()) << part;
    } else if (part.find("@%0") != std::string::npos) {
      EXPECT_EQ(zelk::Failure::kBadScore, result.failure) << part;
      EXPECT_EQ("the end of the track, @E, was expected", std::string(zelk::FormatDiagnostic(result, "zelk")).substr(
                                                              zelk::FormatDiagnostic(result, "zelk").rfind(": ") + 2,
                                                              38));
      ++cuts;
    }
  }
  EXPECT_GT(cuts, 5u);
}

}  // namespace
