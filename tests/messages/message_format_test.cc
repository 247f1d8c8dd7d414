/*
 * Holds FormatMessage to two references. For formats built only of %s and %%, the C library's
 * snprintf supplies the expected text; for anything else the tables spell it out, since there the
 * two differ on purpose. The remaining tests cover the limit on padding, which all fields of one
 * message draw on together, and PrintMessage, which must put the same kind of text on a stream.
 */
#include "messages/message_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/scratch_file.h"

using namespace zelk::detail;

namespace {

// What the C library's printf makes of a format with two text arguments.
std::string Printf(const char* format, const char* a, const char* b) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
  // The first call has no buffer and only measures. The second may write out.size() + 1 bytes
  // because a std::string keeps room for the terminating NUL after its last character.
  int n = std::snprintf(nullptr, 0, format, a, b);
  std::string out(static_cast<std::size_t>(n), '\0');
  std::snprintf(out.data(), out.size() + 1, format, a, b);
#pragma GCC diagnostic pop
  return out;
}

TEST(FormatMessage, TextsMadeForTheirArgumentsPrintAsPrintf) {
  const char* kFormats[] = {
      "",
      "no conversion at all\n",
      "%s: cannot open file: %s\n",
      "%s",  // fewer conversions than arguments: the rest is ignored
      "[%10s][%-10s]",
      "[%.3s][%.0s]",
      "[%8.2s][%-8.2s]",
      "[%.s][%.10s]",
      "[%05s][%+5s]",
      "[% 5s][%#5s]",
      "[%-05s][%0-5s]",
      "[%1s][%2s]",
      "100%% of %s%%",
      "[%5%][%-3%]%s",
      "%s\t%s\r\n",
  };
  for (const char* format : kFormats)
    EXPECT_EQ(Printf(format, "zelk", "SONG.MID"), FormatMessage(format, {"zelk", "SONG.MID"})) << format;
}

TEST(FormatMessage, OtherConversionsPrintLiterally) {
  struct Case {
    const char* format;
    const char* want;
  };
  // A conversion that is not understood is copied as it stands and uses up no argument: in
  // "%*s|%.*s|%s" the first two stay literal, so the last %s still gets "zelk".
  const Case kCases[] = {
      {"%s %s %s %s", "zelk SONG %s %s"},  // more conversions than arguments
      {"%d/%i/%u/%x/%c", "%d/%i/%u/%x/%c"},
      {"%n%s", "%nzelk"},
      {"%p %s", "%p zelk"},
      {"%ls %hs %lls", "%ls %hs %lls"},
      {"%*s|%.*s|%s", "%*s|%.*s|zelk"},
      {"%1$s %2$s", "%1$s %2$s"},
      {"%f %e %g %a", "%f %e %g %a"},
      {"%m", "%m"},
      {"trailing %", "trailing %"},
      {"trailing %-5.", "trailing %-5."},
      {"%99999999999s|%.99999999999s|%s", "%99999999999s|%.99999999999s|zelk"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.want, FormatMessage(c.format, {"zelk", "SONG"})) << c.format;
}

TEST(FormatMessage, NoArguments) {
  EXPECT_EQ("a %s b %%", FormatMessage("a %s b %%%%", {}));
}

TEST(FormatMessage, WideFieldsArePaddedInFullUpToTheBound) {
  // The field is 60000 wide and "x" fills one column, which leaves 59999 spaces; with the bar that
  // makes 60001 characters.
  std::string out = FormatMessage("%60000s|", {"x"});
  EXPECT_EQ(60001u, out.size());
  EXPECT_EQ(std::string(59999, ' ') + "x|", out);
  // All fields of one text share the bound: a catalog text cannot make a
  // diagnostic of gigabytes.
  struct Case {
    const char* format;
    std::string want;
  };
  // In the fourth format the first field takes 39999 spaces, the second gets what is left of
  // kMaxPadding, and the texts themselves are never cut. The last format passes only if the 64999
  // spaces wanted by its first field already use up the bound, so "y" gets none.
  const Case kCases[] = {
      {"%70000s|", std::string(kMaxPadding, ' ') + "x|"},
      {"%2147483647s|", std::string(kMaxPadding, ' ') + "x|"},
      {"%-2147483647s|", "x" + std::string(kMaxPadding, ' ') + "|"},
      {"%40000s|%40000s|%s", std::string(39999, ' ') + "x|" + std::string(kMaxPadding - 39999, ' ') + "y|z"},
      {"%65000s%9s%s", std::string(kMaxPadding, ' ') + "xyz"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.want, FormatMessage(c.format, {"x", "y", "z"})) << c.format;
}

TEST(FormatMessage, PrintsOnAStream) {
  ScratchFile file;
  std::FILE* stream = file.Open("wb");
  PrintMessage(stream, "%s: %-4s|\n", {"zelk", "-X"});
  // Closing flushes the stream; before that the text may still sit in its buffer and not in the
  // file.
  std::fclose(stream);
  EXPECT_EQ("zelk: -X  |\n", file.Contents());
}

}  // namespace
