// The bundled example: the script regenerates it byte for byte, and the
// program converts it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "support/binary.h"
#include "support/test.h"

namespace {

namespace fs = std::filesystem;

// Runs the example script and the built converter as child processes and compares what they write
// with the source tree's own files. Each test writes into a ScratchDir of its own, so the tests
// share no state and need no order. The exit status is asserted before a result is read, so a
// failed run shows as itself and not as a missing file.
TEST(Example, ScriptWritesTheBundledFile) {
  binary::ScratchDir dir;
  const fs::path made = dir.path() / "made.mid";
  // The single quotes let both paths hold spaces. Only standard output is dropped, so the script's
  // errors still reach the test log.
  const std::string command = "sh '" + std::string(ZELK_SOURCE_DIR) + "/examples/make-example.sh' '" + made.string() + "' >/dev/null";
  ASSERT_EQ(0, std::system(command.c_str()));
  EXPECT_EQ(binary::ReadFile(fs::path(ZELK_SOURCE_DIR) / "examples" / "twinkle.mid"), binary::ReadFile(made));
}

TEST(Example, Converts) {
  binary::ScratchDir dir;
  binary::Invocation how;
  how.program = ZELK_BINARY;
  how.cwd = dir.path().string();
  // Only the input is named, so the score takes the input's base name and lands in the working
  // directory, not beside the input.
  how.args = {std::string(ZELK_SOURCE_DIR) + "/examples/twinkle.mid"};
  binary::Outcome got = binary::Run(how);
  ASSERT_EQ(0, got.status) << got.err;
  EXPECT_EQ("", got.err);
  std::string score = binary::ReadFile(dir.path() / "twinkle.zlk");
  std::vector<std::string> lines = Lines(score);
  ASSERT_GT(lines.size(), 20u);
  EXPECT_EQ(";\tConverted by ZELK", lines[0]);
  EXPECT_EQ(";\tNumber of track : 2", lines[1]);
  for (const char* line : {"#MUSIC-NAME\t\"Twinkle, Twinkle, Little Star\"", "#TEMPO-M\t500000", "#BEAT\t\t4/4,24,8"})
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), line)) << line;
  std::vector<std::string> piano = TrackLines(score, 2);
  ASSERT_GE(piano.size(), 6u);
  EXPECT_EQ("2\t@{TRACK-NAME:\"Piano\"}", piano[0]);
  EXPECT_EQ("2\to4c  (100)480,456", piano[4]);
}

TEST(Example, TheReadmeShowsWhatTheRunPrints) {
  // examples/run-example.sh runs "build/zelk -V examples/twinkle.mid
  // build/twinkle.zlk" from the top of the tree; here the score goes to a
  // scratch directory, under the same name.
  binary::ScratchDir dir;
  fs::create_directories(dir.path() / "build");
  fs::copy_file(fs::path(ZELK_SOURCE_DIR) / "examples" / "twinkle.mid", dir.path() / "twinkle.mid");
  binary::Invocation how;
  how.program = ZELK_BINARY;
  how.cwd = dir.path().string();
  // The output name has a backslash and no extension; the run is expected to report it as
  // build/twinkle.zlk.
  how.args = {"-V", "twinkle.mid", "build\\twinkle"};
  binary::Outcome got = binary::Run(how);
  ASSERT_EQ(0, got.status) << got.err;
  EXPECT_EQ("input:  twinkle.mid\noutput: build/twinkle.zlk\n", got.err);
  const std::string readme = binary::ReadFile(fs::path(ZELK_SOURCE_DIR) / "README.md");
  EXPECT_NE(std::string::npos, readme.find("\ninput:  examples/twinkle.mid\noutput: build/twinkle.zlk\n"));
}

}  // namespace
