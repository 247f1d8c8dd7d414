// The library (the shared libzelk.so.1 in this test program) and the command
// line on the same bytes: the same score, the same diagnostic, the same
// status, and the failure each case is.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/binary.h"
#include "support/test.h"
#include "zelk/zelk.h"

namespace {

namespace fs = std::filesystem;

const zelk::Catalog& ShippedCatalog() {
  static const zelk::Catalog catalog = zelk::Catalog::Load(ZELK_SOURCE_DIR "/zelk.dat");
  return catalog;
}

// The switch sets of scripts/compare.sh.
const std::vector<std::vector<std::string>> kSwitchSets = {
    {},     {"-D"},        {"-W"}, {"-V"}, {"-D", "-W"}, {"-M0"}, {"-M1"}, {"-M2"}, {"-$"}, {"-D", "-W", "-V", "-M0"},
    {"-D", "-W", "-V", "-M1", "-$"}};

zelk::Options OptionsOf(const std::vector<std::string>& switches) {
  zelk::Options options;
  options.inputName = "in.mid";
  options.outputName = "-";
  options.catalog = &ShippedCatalog();
  for (const std::string& s : switches) {
    if (s == "-D") options.direct = true;
    if (s == "-W") options.longForm = true;
    if (s == "-V") options.verbose = true;
    if (s == "-$") options.trace = true;
    if (s.rfind("-M", 0) == 0) options.modeMask = static_cast<uint8_t>(s[2] - '0');
  }
  return options;
}

// The command line on `file` as in.mid, the score on standard output.
binary::Outcome RunProgram(const binary::ScratchDir& scratch, const Bytes& file, std::vector<std::string> args) {
  binary::WriteFile(scratch.path() / "in.mid", AsText(file));
  args.push_back("in.mid");
  args.push_back("-");
  binary::Invocation how;
  how.program = ZELK_BINARY;
  how.argv0 = "zelk";
  how.args = args;
  how.cwd = scratch.path().string();
  how.env = {"PATH=/usr/bin:/bin"};
  // argument 0 names no file: the catalog is found beside the binary.
  how.argv0 = ZELK_BINARY;
  return binary::Run(how);
}

struct Case {
  std::string name;
  Bytes file;
  zelk::Failure failure;
};

// What the command line writes on standard error, but the open notices of
// -V (the library has none: it opens nothing).
std::string DiagnosticOf(const std::string& err) {
  std::string kept;
  std::size_t at = 0;
  while (at < err.size()) {
    std::size_t end = err.find('\n', at);
    end = end == std::string::npos ? err.size() : end + 1;
    const std::string line = err.substr(at, end - at);
    if (line.rfind("input:  ", 0) != 0 && line.rfind("output: ", 0) != 0) kept += line;
    at = end;
  }
  return kept;
}

void ExpectSame(const Case& c, const std::vector<std::string>& switches, const binary::ScratchDir& scratch) {
  const binary::Outcome program = RunProgram(scratch, c.file, switches);
  std::string score;
  const zelk::Result result = zelk::Convert(c.file, OptionsOf(switches), score);
  const std::string what = c.name + " " + binary::Describe(switches);
  ASSERT_NE(program.status, -1) << what;
  EXPECT_EQ(result.failure, c.failure) << what;
  EXPECT_EQ(result.ok() ? 0 : 1, program.status) << what;
  EXPECT_EQ(score, program.out) << what;
  EXPECT_EQ(result.bytesWritten, score.size()) << what;
  // The program's name in its diagnostics is its file's name.
  const std::string name = fs::path(ZELK_BINARY).filename().string();
  EXPECT_EQ(zelk::FormatDiagnostic(result, ShippedCatalog(), name), DiagnosticOf(program.err)) << what;
}

TEST(AgainstCommandLine, EveryEndingGivesTheProgramsBytes) {
  const Bytes noteOn = Join({D(0), {0x90, 60, 100}});
  const Bytes song = Smf::Format1(480).Track(Join({noteOn, D(480), {0x80, 60, 64}, D(0), kEndOfTrack})).Build();
  Bytes cut = song;
  cut.resize(cut.size() - 5);
  const Case kCases[] = {
      {"a song", song, zelk::Failure::kNone},
      {"text", AsBytes("this is a letter, not a song\n"), zelk::Failure::kNotMidiFile},
      {"empty", Bytes{}, zelk::Failure::kNotMidiFile},
      {"a cut file", cut, zelk::Failure::kInputEnded},
      {"cut in the header", AsBytes(std::string("MThd\0\0\0\6\0\1", 10)), zelk::Failure::kInputEnded},
      {"an undefined status", Smf::Format1(480).Track(Join({noteOn, D(0), {0xF4}, D(0), kEndOfTrack})).Build(),
       zelk::Failure::kUndefinedEvent},
      // Hostile: a text that says it is 2^28 bytes long, in a file of a
      // few; more tracks announced than there are; a header tag inside
      // junk.
      {"a text longer than its file",
       Smf::Format1(480).Track(Join({D(0), {0xFF, 0x01, 0x81, 0x80, 0x80, 0x80, 0x00}, AsBytes("abc")})).Build(),
       zelk::Failure::kInputEnded},
      {"tracks missing", Smf::Format1(480).Tracks(3).Track(Join({noteOn, D(0), kEndOfTrack})).Build(),
       zelk::Failure::kInputEnded},
      {"junk around a song", Join({AsBytes("RIFF junk "), song, AsBytes(" more junk")}), zelk::Failure::kNone},
  };
  binary::ScratchDir scratch;
  for (const Case& c : kCases) {
    for (const auto& switches : kSwitchSets) ExpectSame(c, switches, scratch);
  }
}

TEST(AgainstCommandLine, EveryCorpusFileUnderEverySwitchSet) {
  const fs::path dir = ZELK_CORPUS_DIR;
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no corpus of real MIDI files at " << dir;
  binary::ScratchDir scratch;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".mid") continue;
    ++files;
    const Bytes file = AsBytes(binary::ReadFile(entry.path()));
    std::string score;
    const zelk::Failure failure = zelk::Convert(file, OptionsOf({}), score).failure;
    const Case c{entry.path().filename().string(), file, failure};
    for (const auto& switches : kSwitchSets) ExpectSame(c, switches, scratch);
  }
  EXPECT_GT(files, 0);
}

// Texts around the sizes of the text buffer's growth (it begins at 4096
// bytes and doubles), in the track body and as a song text of the score's
// head: every byte of the text in the score, as the command line writes it.
TEST(AgainstCommandLine, TextsAroundTheBuffersGrowth) {
  binary::ScratchDir scratch;
  for (std::size_t length : {0, 1, 4095, 4096, 4097, 8191, 8192, 8193, 16385, 40000}) {
    const std::string text(length, 'x');
    const Bytes body = Smf::Format1(480)
                           .Track(Join({D(0), {0x90, 60, 100}, D(0), MetaText(0x01, text), D(480), {0x80, 60, 64},
                                        D(0), kEndOfTrack}))
                           .Build();
    const Bytes title = Smf::Format1(480).Track(Join({D(0), MetaText(0x03, text), D(0), kEndOfTrack})).Build();
    for (const Bytes* file : {&body, &title}) {
      const Case c{(file == &body ? "a text of " : "a title of ") + std::to_string(length), *file,
                   zelk::Failure::kNone};
      ExpectSame(c, {}, scratch);
      ExpectSame(c, {"-D", "-W"}, scratch);
      std::string score;
      ASSERT_TRUE(zelk::Convert(*file, OptionsOf({}), score).ok()) << c.name;
      EXPECT_NE(score.find("\"" + text + "\""), std::string::npos) << c.name;
    }
  }
}

}  // namespace
