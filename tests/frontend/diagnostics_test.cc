// The fatal diagnostics in this process: the text they print and the exit
// status, the front end's own and a conversion's.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "support/binary.h"
#include "frontend/diagnostics.h"
#include "frontend/run_options.h"
#include "messages/catalog.h"
#include "support/test.h"

namespace {

class Diagnostics : public ::testing::Test {
 protected:
  void SetUp() override {
    binary::WriteFile(scratch.path() / "zelk.dat",
                      "MSG_ZELK_C_ERR_MEMORY\n%s: memory %s\\n\n*--*\n"
                      "MSG_ZELK_C_ERR_OTHER\n%s: other %s: %s\\n\n*--*\n"
                      "MSG_ZELKMAIN_C_GETBYTE_EOF\neof\n*--*\n");
    LoadMessages((scratch.path() / "zelk.dat").c_str());
    options.programName = "zelk";
    hook = std::make_unique<ExitHookScope>();
  }
  void TearDown() override {
    hook.reset();
    options.programName = nullptr;
    LoadMessages((scratch.path() / "none" / "zelk.dat").c_str());
  }

  // Runs `fatal` and gives its exit status and what it wrote on standard
  // error.
  std::pair<int, std::string> Run(const std::function<void()>& fatal) {
    int status = -1;
    testing::internal::CaptureStderr();
    try {
      fatal();
    } catch (const Exited& e) {
      status = e.status;
    }
    return {status, testing::internal::GetCapturedStderr()};
  }

  binary::ScratchDir scratch;
  std::unique_ptr<ExitHookScope> hook;
};

// A file cut short inside its first event: the conversion gives back the
// diagnostic with its arguments (the detail's text from the catalog) and the
// score up to the cut, and the front end prints it as its own.
TEST_F(Diagnostics, AConversionEndedEarlyIsPrintedAsTheOthersThenStatusOne) {
  zelk::Options switches;
  switches.inputName = "SONG.mid";
  switches.catalog = &LoadedMessages();
  std::string score;
  zelk::Result result = zelk::Convert(Smf::Format1(480).Track(Join({D(0), {0x90, 60}})).Build(), switches, score);
  EXPECT_EQ(result.status, zelk::Status::kFatal);
  EXPECT_EQ(result.diagnostic.key, "MSG_ZELK_C_ERR_OTHER");
  EXPECT_EQ(result.diagnostic.arguments, (std::vector<std::string>{"SONG.mid", "eof"}));
  EXPECT_TRUE(result.partialScore);
  EXPECT_EQ(result.bytesWritten, score.size());
  EXPECT_TRUE(score.ends_with("\r\n1\t@Z  1\r\n1\t")) << score;
  auto [status, err] = Run([&] { EndRun(result); });
  EXPECT_EQ(1, status);
  EXPECT_EQ("zelk: other SONG.mid: eof\n", err);
}

TEST_F(Diagnostics, EachUsesItsKeyAndArguments) {
  struct Case {
    std::function<void()> fatal;
    std::string err;
  };
  const Case kCases[] = {
      {[] { ErrMemory("GetNStrings()"); }, "zelk: memory GetNStrings()\n"},
      {[] { ErrOption("-Q"); }, "Message undefined (MSG_ZELK_C_ERR_OPTION) \n"},
      {[] { ErrOverArg("C"); }, "Message undefined (MSG_ZELK_C_ERR_OVERARG) \n"},
      {[] { ErrFileOpen(FileRole::kInput, "A", "reason"); }, "Message undefined (MSG_ZELK_C_ERR_FILEOPEN) \n"},
      {[] { ErrFileOpen(FileRole::kOutput, "A", "reason"); }, "Message undefined (MSG_ZELK_C_ERR_FILEOPEN) \n"},
      {[] { ErrFileWrite("A", "reason"); }, "Message undefined (MSG_ZELK_C_ERR_FILEWRITE) \n"},
      {[] { ErrInFileOpenBare("A.mid", "reason", "A"); }, "Message undefined (MSG_ZELK_C_ERR_FILEOPEN) \n"},
      {[] { ErrOptionValue("-M", "3"); }, "Message undefined (MSG_ZELK_C_ERR_OPTION) \n"},
      // Names are shown as this host knows them.
      {[] { ErrOther("..\\music\\cut.mid", "eof"); }, "zelk: other ../music/cut.mid: eof\n"},
      // A detail key that the catalog lacks gives its fallback as the detail.
      {[] { ErrOther("A", GetMessage("MSG_ZELKMAIN_C_PRINTTRACKDATA_UNDEFINED").c_str()); },
       "zelk: other A: Message undefined (MSG_ZELKMAIN_C_PRINTTRACKDATA_UNDEFINED) \n\n"},
  };
  for (const Case& c : kCases) {
    auto [status, err] = Run(c.fatal);
    EXPECT_EQ(1, status) << c.err;
    EXPECT_EQ(c.err, err);
  }
}

}  // namespace
