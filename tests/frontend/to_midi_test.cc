// zelk --to-midi through the real binary: the names, standard input and
// output, a folder and --each, a bad score's diagnostic with no file left,
// and a MIDI file at a name the rules made, never replaced.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/binary.h"
#include "support/test.h"

namespace {

namespace fs = std::filesystem;
using binary::Invocation;
using binary::Outcome;
using binary::ReadFile;
using binary::WriteFile;

// Runs the zelk binary in a scratch folder and judges it by its exit status, its error text and
// the files it leaves. The tests first convert a one-note MIDI file into a score, then feed that
// score, or a damaged copy, back through --to-midi. The scratch folder is the working directory of
// each run, so the relative names in the arguments and in the expected diagnostics refer to it.
Outcome Zelk(const fs::path& dir, std::vector<std::string> args, const std::string& input = "") {
  Invocation how;
  how.program = ZELK_BINARY;
  how.cwd = dir.string();
  how.args = std::move(args);
  how.input = input;
  return binary::Run(how);
}

// One note of 480 ticks, a quarter note at this division. Its velocity of 100 matters: the
// bad-score test looks for "(100)" in the converted text.
std::string Song() {
  return AsText(Smf::Format1(480)
                    .Track(Join({D(0), MetaText(0x03, "Song"), D(0), {0x90, 60, 100}, D(480), {0x80, 60, 64}, D(0),
                                 kEndOfTrack}))
                    .Build());
}

TEST(ToMidi, TheScoreComesBackAsTheFileItNames) {
  binary::ScratchDir scratch;
  const fs::path dir = scratch.path();
  WriteFile(dir / "song.mid", Song());
  ASSERT_EQ(0, Zelk(dir, {"song.mid"}).status);
  const std::string score = ReadFile(dir / "song.zlk");
  // "song" is song.zlk; the output gets .mid.
  Outcome got = Zelk(dir, {"--to-midi", "song", "back"});
  EXPECT_EQ(0, got.status) << got.err;
  EXPECT_EQ("", got.err);
  // The round trip is judged on the score, not on the MIDI bytes: back.mid is converted again and
  // must give the same text, though its file name differs.
  ASSERT_EQ(0, Zelk(dir, {"back.mid", "again.zlk"}).status);
  EXPECT_EQ(score, ReadFile(dir / "again.zlk"));
  // Standard input and output.
  got = Zelk(dir, {"--to-midi", "-", "-"}, (dir / "song.zlk").string());
  EXPECT_EQ(0, got.status);
  EXPECT_EQ(ReadFile(dir / "back.mid"), got.out);
}

TEST(ToMidi, AMidiFileTheUserDidNotNameIsNeverReplaced) {
  binary::ScratchDir scratch;
  const fs::path dir = scratch.path();
  WriteFile(dir / "song.mid", Song());
  ASSERT_EQ(0, Zelk(dir, {"song.mid"}).status);
  // The added tail makes the file differ from anything the conversion would write, so an overwrite
  // cannot pass unnoticed.
  WriteFile(dir / "song.mid", Song() + "tail");
  Outcome got = Zelk(dir, {"--to-midi", "song.zlk"});
  EXPECT_EQ(1, got.status);
  EXPECT_EQ("zelk: cannot open output song.mid: is a MIDI file\n", got.err);
  EXPECT_EQ(Song() + "tail", ReadFile(dir / "song.mid"));
  // Named as the output, it is replaced.
  got = Zelk(dir, {"--to-midi", "song.zlk", "song.mid"});
  EXPECT_EQ(0, got.status) << got.err;
  EXPECT_NE(Song() + "tail", ReadFile(dir / "song.mid"));
}

TEST(ToMidi, ABadScoreLeavesNoFileAndKeepsTheOldOne) {
  binary::ScratchDir scratch;
  const fs::path dir = scratch.path();
  WriteFile(dir / "song.mid", Song());
  ASSERT_EQ(0, Zelk(dir, {"song.mid"}).status);
  std::string score = ReadFile(dir / "song.zlk");
  // The replacement has the same length, so the positions after it stay put; 200 lies outside the
  // 0 to 127 a velocity may have.
  score.replace(score.find("(100)"), 5, "(200)");
  WriteFile(dir / "bad.zlk", score);
  // Line numbers count from 1: the line feeds before the bad value, plus one.
  const int line = static_cast<int>(std::count(score.begin(), score.begin() + score.find("(200)"), '\n')) + 1;
  Outcome got = Zelk(dir, {"--to-midi", "bad.zlk", "new.mid"});
  EXPECT_EQ(1, got.status);
  EXPECT_EQ("zelk: bad.zlk:" + std::to_string(line) + ":9: a velocity from 0 to 127 was expected\n", got.err);
  EXPECT_FALSE(fs::exists(dir / "new.mid"));
  // An output the user named may be replaced, so only the failed conversion can be what keeps this
  // file's content.
  WriteFile(dir / "old.mid", "kept");
  EXPECT_EQ(1, Zelk(dir, {"--to-midi", "bad.zlk", "old.mid"}).status);
  EXPECT_EQ("kept", ReadFile(dir / "old.mid"));
}

TEST(ToMidi, AFolderOfScoresAndEach) {
  binary::ScratchDir scratch;
  const fs::path dir = scratch.path();
  WriteFile(dir / "song.mid", Song());
  ASSERT_EQ(0, Zelk(dir, {"song.mid"}).status);
  fs::create_directories(dir / "in" / "sub");
  fs::copy_file(dir / "song.zlk", dir / "in" / "a.zlk");
  // The upper-case extension checks that scores are found whatever their case; the output still
  // ends in .mid.
  fs::copy_file(dir / "song.zlk", dir / "in" / "sub" / "b.ZLK");
  WriteFile(dir / "in" / "notes.txt", "not a score");
  Outcome got = Zelk(dir, {"--to-midi", "in", "out"});
  EXPECT_EQ(0, got.status) << got.err;
  EXPECT_TRUE(fs::exists(dir / "out" / "a.mid"));
  EXPECT_TRUE(fs::exists(dir / "out" / "sub" / "b.mid"));
  EXPECT_FALSE(fs::exists(dir / "out" / "notes.mid"));
  // With --each the second name is another input, not the output as in the runs above. Results
  // land directly in the folder given by -O, so in/a.zlk becomes each/a.mid.
  got = Zelk(dir, {"--to-midi", "-Oeach", "--each", "in/a.zlk", "song"});
  EXPECT_EQ(0, got.status) << got.err;
  EXPECT_EQ(ReadFile(dir / "out" / "a.mid"), ReadFile(dir / "each" / "a.mid"));
  EXPECT_TRUE(fs::exists(dir / "each" / "song.mid"));
}

}  // namespace
