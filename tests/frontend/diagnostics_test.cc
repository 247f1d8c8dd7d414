// The diagnostics as values: the key and arguments each maker gives, the
// older key where the catalog lacks the newer one, and the text printed, the
// front end's own and a conversion's.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/usage.h"
#include "job/diagnostics.h"
#include "messages/catalog.h"
#include "support/binary.h"
#include "support/test.h"

namespace {

class Diagnostics : public ::testing::Test {
 protected:
  void SetUp() override {
    binary::WriteFile(scratch.path() / "zelk.dat",
                      "MSG_ZELK_C_ERR_MEMORY\n%s: memory %s\\n\n*--*\n"
                      "MSG_ZELK_C_ERR_OTHER\n%s: other %s: %s\\n\n*--*\n"
                      "MSG_ZELKMAIN_C_GETBYTE_EOF\neof\n*--*\n");
    catalog = zelk::Catalog::Load((scratch.path() / "zelk.dat").c_str());
  }

  std::string Text(const zelk::Diagnostic& diagnostic) const { return DiagnosticText(diagnostic, catalog, "zelk"); }

  binary::ScratchDir scratch;
  zelk::Catalog catalog;
};

// A file cut short inside its first event: the conversion gives back the
// diagnostic with its arguments (the detail's text from the catalog) and the
// score up to the cut, and the front end prints it as its own.
TEST_F(Diagnostics, AConversionEndedEarlyIsPrintedAsTheOthers) {
  zelk::Options switches;
  switches.inputName = "SONG.mid";
  switches.catalog = &catalog;
  std::string score;
  zelk::Result result = zelk::Convert(Smf::Format1(480).Track(Join({D(0), {0x90, 60}})).Build(), switches, score);
  EXPECT_EQ(result.status, zelk::Status::kFatal);
  EXPECT_EQ(result.diagnostic.key, "MSG_ZELK_C_ERR_OTHER");
  EXPECT_EQ(result.diagnostic.arguments, (std::vector<std::string>{"SONG.mid", "eof"}));
  EXPECT_TRUE(result.partialScore);
  EXPECT_EQ(result.bytesWritten, score.size());
  EXPECT_TRUE(score.ends_with("\r\n1\t@Z  1\r\n1\t")) << score;
  EXPECT_EQ("zelk: other SONG.mid: eof\n", Text(result.diagnostic));
}

TEST_F(Diagnostics, EachUsesItsKeyAndArgumentsOrTheOlderKeyTheCatalogHas) {
  struct Case {
    zelk::Diagnostic diagnostic;
    std::string key;
    std::vector<std::string> arguments;
    std::string text;
  };
  const Case kCases[] = {
      {MemoryDiagnostic("GetNStrings()"), "MSG_ZELK_C_ERR_MEMORY", {"GetNStrings()"}, "zelk: memory GetNStrings()\n"},
      {OptionDiagnostic("-Q", "zelk"), "MSG_ZELK_C_ERR_OPTION", {"-Q", "zelk"},
       "Message undefined (MSG_ZELK_C_ERR_OPTION) \n"},
      {OverArgDiagnostic("C"), "MSG_ZELK_C_ERR_OVERARG", {"C"}, "Message undefined (MSG_ZELK_C_ERR_OVERARG) \n"},
      {FileOpenDiagnostic(catalog, FileRole::kInput, "A", "reason"), "MSG_ZELK_C_ERR_FILEOPEN", {"A", "reason"},
       "Message undefined (MSG_ZELK_C_ERR_FILEOPEN) \n"},
      {FileOpenDiagnostic(catalog, FileRole::kOutput, "A", "reason"), "MSG_ZELK_C_ERR_FILEOPEN", {"A", "reason"},
       "Message undefined (MSG_ZELK_C_ERR_FILEOPEN) \n"},
      {FileWriteDiagnostic("A", "reason"), "MSG_ZELK_C_ERR_FILEWRITE", {"A", "reason"},
       "Message undefined (MSG_ZELK_C_ERR_FILEWRITE) \n"},
      {BareInputDiagnostic(catalog, "A.mid", "reason", "A"), "MSG_ZELK_C_ERR_FILEOPEN", {"A.mid", "reason"},
       "Message undefined (MSG_ZELK_C_ERR_FILEOPEN) \n"},
      {OptionValueDiagnostic(catalog, "-M", "3", "zelk"), "MSG_ZELK_C_ERR_OPTION", {"-M", "zelk"},
       "Message undefined (MSG_ZELK_C_ERR_OPTION) \n"},
      {ScoreLimitDiagnostic("a.mid", uint64_t{3} << 20), "MSG_ZELK_C_ERR_SCORELIMIT", {"a.mid", "3 MiB"},
       "Message undefined (MSG_ZELK_C_ERR_SCORELIMIT) \n"},
      {OtherDiagnostic("../music/cut.mid", "eof"), "MSG_ZELK_C_ERR_OTHER", {"../music/cut.mid", "eof"},
       "zelk: other ../music/cut.mid: eof\n"},
      // A detail key that the catalog lacks gives its fallback as the detail.
      {OtherDiagnostic("A", catalog.Text("MSG_ZELKMAIN_C_PRINTTRACKDATA_UNDEFINED")), "MSG_ZELK_C_ERR_OTHER",
       {"A", "Message undefined (MSG_ZELKMAIN_C_PRINTTRACKDATA_UNDEFINED) \n"},
       "zelk: other A: Message undefined (MSG_ZELKMAIN_C_PRINTTRACKDATA_UNDEFINED) \n\n"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.key, c.diagnostic.key) << c.text;
    EXPECT_EQ(c.arguments, c.diagnostic.arguments) << c.text;
    EXPECT_EQ(c.text, Text(c.diagnostic));
  }
}

// With the shipped catalog every maker takes its own key.
TEST(DiagnosticsShipped, TheNewerKeysWhereTheCatalogHasThem) {
  const zelk::Catalog shipped = zelk::Catalog::Load(ZELK_SOURCE_DIR "/zelk.dat");
  EXPECT_EQ("zelk: cannot open input A: reason\n",
            DiagnosticText(FileOpenDiagnostic(shipped, FileRole::kInput, "A", "reason"), shipped, "zelk"));
  EXPECT_EQ("zelk: cannot open output A: reason\n",
            DiagnosticText(FileOpenDiagnostic(shipped, FileRole::kOutput, "A", "reason"), shipped, "zelk"));
  EXPECT_EQ("zelk: -M takes its value in the same argument: -M3\n",
            DiagnosticText(OptionValueDiagnostic(shipped, "-M", "3", "zelk"), shipped, "zelk"));
  EXPECT_EQ("zelk: cannot open input A.mid: reason (the file A has no extension: name it A. to convert it)\n",
            DiagnosticText(BareInputDiagnostic(shipped, "A.mid", "reason", "A"), shipped, "zelk"));
}

}  // namespace
