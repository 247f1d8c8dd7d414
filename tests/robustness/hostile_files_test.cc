// Hostile input files through the real binary: each one ends either in a
// complete score and exit status 0, or in the catalog's diagnostic, the score
// written so far and exit status 1, and nothing is written but the named
// output file.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/binary.h"
#include "support/test.h"

namespace {

namespace fs = std::filesystem;

const char kEndOfFile[] = "zelk: in.mid: unexpected end of file\n";
const char kUndefined[] = "zelk: in.mid: undefined event\n";
const char kNotMidi[] = "zelk: in.mid: not a Standard MIDI File\n";
// The score of an input that is refused before the output is opened: none.
const char kNoScore[] = "(no score)";

// The file header of a format 1 file of division 480.
std::string FileHeader(int trackCount) {
  return ";\tConverted by ZELK\r\n;\tNumber of track : " + std::to_string(trackCount) +
         "\r\n\r\n#FORMAT\t\t1\r\n#DIVISION\t480\r\n#INCLUDE\t<SMFSTD.SMI>\r\n#INCLUDE\t<SMF_GM.SMI>\r\n"
         "#INCLUDE\t<ROL_GS.SMI>\r\n";
}

// The song information block of a first track without leading meta events.
const char kSongBlock[] =
    ";#TEMPO\t\t120\r\n#TEMPO-M\t500000\r\n#BEAT\t\t4/4,48,8\r\n#KEY\t\t+0,0\t; C  Major\r\n"
    "#MUSIC-NAME\t\"\"\r\n#COPYRIGHT\t\"\"\r\n#PROGRAMMER\t\"\"\r\n#INSTRUMENT\t\"\"\r\n#MEMO\t\t\"\"\r\n\r\n";

std::string Head(int trackCount) { return FileHeader(trackCount) + kSongBlock; }

// The header lines of MML track n.
std::string TrackHead(int n) {
  std::string number = std::to_string(n);
  return "\r\n" + number + "\t@%0 @Q0 Q0 L0,0 L*0 L!0 O3 U64 @[3 @]3 @<+1 @>-1\r\n" + number + "\t\t\t\t; Meas   1\r\n";
}

// A file header without its track chunks.
Bytes Header(int format, int tracks) {
  Bytes out = Smf(format, 480).Tracks(tracks).Build();
  return out;
}

// A track chunk whose length field says 32, whatever follows it.
Bytes CutTrack(const Bytes& events) {
  Bytes out = {'M', 'T', 'r', 'k', 0, 0, 0, 32};
  out.reserve(out.size() + events.size());
  for (uint8_t byte : events) out.push_back(byte);
  return out;
}

Bytes Repeat(uint8_t byte, std::size_t count) { return Bytes(count, byte); }

// The end of a track at once, delta time 0 included.
const Bytes kEnd = Join({D(0), kEndOfTrack});
// Program change 5 on channel 1 at tick 0, then a delta time of 0: the
// pre-scan stops at it, so the event after it is met only by the pass.
const Bytes kProgram = {0x00, 0xC0, 0x05, 0x00};
// The body lines that kProgram writes in MML track 1.
const std::string kProgramLines = "1\t@Z  1\r\n1\t@  5\r\n";

struct HostileCase {
  const char* what;
  Bytes file;
  int status;
  const char* diagnostic;
  std::string score;  // the whole output file, or kNoScore
};

std::vector<HostileCase> Cases() {
  const Bytes note = {0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 64};
  const std::string noteLines = "1\t@Z  1\r\n1\to4c  (100)480,480\r\n1\t@E\r\n\r\n";
  return {
      // No header tag anywhere: refused before the score is created.
      {"empty file", {}, 1, kNotMidi, kNoScore},
      {"a file of zeros", Repeat(0, 4096), 1, kNotMidi, kNoScore},
      {"text that is not MIDI", AsBytes("This is a plain text file, not a song.\r\n"), 1, kNotMidi, kNoScore},
      {"the tag cut short", AsBytes("xxMTh"), 1, kNotMidi, kNoScore},
      {"the track tag alone", AsBytes("MTrk\0\0\0\0"), 1, kNotMidi, kNoScore},
      // A header tag: the reader's way, whatever follows it.
      {"MThd alone", AsBytes("MThd"), 1, kEndOfFile, ""},
      {"a header cut in half", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0}, 1, kEndOfFile, ""},
      {"a track cut inside a delta time", Join({Header(1, 1), CutTrack({0x00, 0x90, 60, 100, 0x83})}), 1,
       kEndOfFile, Head(1) + TrackHead(1) + "1\t@Z  1\r\n1\t"},
      {"a track cut inside a sysex", Join({Header(1, 1), CutTrack(Join({kProgram, {0xF0, 0x05, 0x7E, 0x7F}}))}), 1,
       kEndOfFile, Head(1) + TrackHead(1) + kProgramLines + "1\t"},
      {"a track cut inside a meta text", Join({Header(1, 1), CutTrack(Join({kProgram, {0xFF, 0x06, 0x0A, 'a', 'b'}}))}),
       1, kEndOfFile, Head(1) + TrackHead(1) + kProgramLines + "1\t@{MARKER:\"ab"},
      {"a track cut inside a type-1 text", Join({Header(1, 1), CutTrack(Join({kProgram, {0xFF, 0x01, 0x0A, 'a', 'b'}}))}),
       1, kEndOfFile, Head(1) + TrackHead(1) + kProgramLines + "1\t"},
      {"a track cut inside a leading text, in the pre-scan",
       Join({Header(1, 1), CutTrack({0x00, 0xFF, 0x03, 0x0A, 'a', 'b'})}), 1, kEndOfFile, FileHeader(1)},
      // A counted run of 2^31 bytes or more reads nothing.
      {"a marker length of 2^31",
       Smf::Format1(480).Track(Join({kProgram, {0xFF, 0x06, 0x88, 0x80, 0x80, 0x80, 0x00}, kEnd})).Build(), 0,
       "", Head(1) + TrackHead(1) + kProgramLines + "1\t@{MARKER:\"\"}\r\n1\t@E\r\n\r\n"},
      {"a text length of 2^32 - 1",
       Smf::Format1(480).Track(Join({kProgram, {0xFF, 0x01, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, kEnd})).Build(), 0,
       "", Head(1) + TrackHead(1) + kProgramLines + "1\t@{REM:\"\"}\r\n1\t@E\r\n\r\n"},
      {"a sysex length of 2^31",
       Smf::Format1(480).Track(Join({kProgram, {0xF0, 0x88, 0x80, 0x80, 0x80, 0x00}, kEnd})).Build(), 0, "",
       Head(1) + TrackHead(1) + kProgramLines + "1\tX $F0,\r\n1\t@E\r\n\r\n"},
      {"a leading meta length of 2^31, in the pre-scan",
       Smf::Format1(480).Track(Join({{0x00, 0xFF, 0x06, 0x88, 0x80, 0x80, 0x80, 0x00}, kEnd})).Build(), 0, "",
       Head(1) + TrackHead(1) + "1\t@{MARKER:\"\"}\r\n1\t@E\r\n\r\n"},
      {"a length that never ends", Join({Header(1, 1), CutTrack(Join({kProgram, {0xFF, 0x06}, Repeat(0xFF, 4096)}))}),
       1, kEndOfFile, Head(1) + TrackHead(1) + kProgramLines + "1\t@{MARKER:\""},
      {"a delta time that never ends", Join({Header(1, 1), CutTrack(Join({{0x00, 0xC0, 0x05}, Repeat(0x80, 4096)}))}),
       1, kEndOfFile, Head(1) + TrackHead(1) + "1\t@Z  1\r\n1\t@  5"},
      {"status F1", Smf::Format1(480).Track(Join({{0x00, 0xF1, 0x00}, kEnd})).Build(), 1, kUndefined,
       Head(1) + TrackHead(1) + "1\t; Unknown Command:$F1\r\n"},
      {"status FE", Smf::Format1(480).Track(Join({{0x00, 0xFE}, kEnd})).Build(), 1, kUndefined,
       Head(1) + TrackHead(1) + "1\t; Unknown Command:$FE\r\n"},
      {"a data byte before any status", Smf::Format1(480).Track(Join({{0x00, 60, 64}, kEnd})).Build(), 1,
       kUndefined, Head(1) + TrackHead(1) + "1\t; Unknown Command:$00\r\n"},
      {"a track count of 32767 with one track", Smf::Format1(480).Tracks(32767).Track(Join({note, kEnd})).Build(),
       1, kEndOfFile, Head(32767) + TrackHead(1) + noteLines},
      {"a track count of 3 with two tracks",
       Smf::Format1(480).Tracks(3).Track(kEnd).Track(Join({note, kEnd})).Build(), 1, kEndOfFile,
       Head(3) + TrackHead(1) + "1\t@E\r\n\r\n" + TrackHead(2) +
           "2\t@Z  1\r\n2\to4c  (100)480,480\r\n2\t@E\r\n\r\n"},
  };
}

class HostileFiles : public ::testing::Test {
 protected:
  binary::Outcome Zelk(const Bytes& file) {
    for (const auto& entry : fs::directory_iterator(scratch.path())) fs::remove_all(entry.path());
    binary::WriteFile(scratch.path() / "in.mid", std::string(file.begin(), file.end()));
    binary::Invocation how;
    how.program = ZELK_BINARY;  // the catalog beside it gives the texts
    how.args = {"in.mid", "out.zlk"};
    how.cwd = scratch.path().string();
    return binary::Run(how);
  }

  std::set<std::string> Files() const {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(scratch.path()))
      files.insert(fs::relative(entry.path(), scratch.path()).string());
    return files;
  }

  std::string Score() const { return binary::ReadFile(scratch.path() / "out.zlk"); }

  binary::ScratchDir scratch;
};

TEST_F(HostileFiles, EndInAScoreOrADiagnostic) {
  for (const HostileCase& c : Cases()) {
    binary::Outcome got = Zelk(c.file);
    EXPECT_EQ(c.status, got.status) << c.what;
    EXPECT_EQ(c.diagnostic, got.err) << c.what;
    EXPECT_EQ("", got.out) << c.what;
    if (c.score == kNoScore) {
      EXPECT_EQ((std::set<std::string>{"in.mid"}), Files()) << c.what;
    } else {
      EXPECT_EQ(c.score, Score()) << c.what;
      EXPECT_EQ((std::set<std::string>{"in.mid", "out.zlk"}), Files()) << c.what;
    }
  }
}

// An input without a header chunk leaves an existing score as it was; bytes
// before the header are no hindrance, as the reader searches for it.
TEST_F(HostileFiles, NoHeaderChunkLeavesTheScoreAlone) {
  const Bytes song = Smf::Format1(480).Track(Join({D(0), {0x90, 60, 100}, D(480), {0x80, 60, 64}, D(0), kEndOfTrack})).Build();
  // A megabyte of pseudo-random bytes (a picture, a compressed file) that
  // happens to hold no "MThd".
  Bytes noise(1 << 20);
  uint32_t x = 12345;
  for (uint8_t& byte : noise) {
    x = x * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(x >> 24);
  }
  ASSERT_EQ(std::string::npos, AsText(noise).find("MThd"));
  for (const Bytes& input : {noise, AsBytes("#!/bin/sh\necho hello\n")}) {
    for (const auto& entry : fs::directory_iterator(scratch.path())) fs::remove_all(entry.path());
    binary::WriteFile(scratch.path() / "in.mid", AsText(input));
    binary::WriteFile(scratch.path() / "out.zlk", "a good score\r\n");
    binary::Invocation how;
    how.program = ZELK_BINARY;
    how.args = {"in.mid", "out.zlk"};
    how.cwd = scratch.path().string();
    binary::Outcome got = binary::Run(how);
    EXPECT_EQ(1, got.status);
    EXPECT_EQ(kNotMidi, got.err);
    EXPECT_EQ("a good score\r\n", Score());
    EXPECT_EQ((std::set<std::string>{"in.mid", "out.zlk"}), Files());
  }
  binary::Outcome got = Zelk(Join({noise, song}));
  EXPECT_EQ(0, got.status);
  EXPECT_EQ("", got.err);
  EXPECT_EQ(Convert(song).output, Score());
}

// A format 0 file is read once per channel whatever its header says, so a
// track count of 0 still gives the 17 MML tracks of a complete score.
TEST_F(HostileFiles, FormatZeroWithNoTracksAnnounced) {
  Bytes file = Smf::Format0(480).Tracks(0).Track({0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 64, 0x00, 0xFF, 0x2F, 0x00}).Build();
  binary::Outcome got = Zelk(file);
  EXPECT_EQ(0, got.status);
  EXPECT_EQ("", got.err);
  std::string want = Head(0) + TrackHead(1) + "1\tR480\r\n1\t@E\r\n\r\n" + TrackHead(2) +
                     "2\t@Z  1\r\n2\to4c  (100)480,480\r\n2\t@E\r\n\r\n";
  for (int n = 3; n <= 17; ++n) want += TrackHead(n) + std::to_string(n) + "\tR480\r\n" + std::to_string(n) + "\t@E\r\n\r\n";
  EXPECT_EQ(want, Score());
  EXPECT_EQ((std::set<std::string>{"in.mid", "out.zlk"}), Files());
}

}  // namespace
