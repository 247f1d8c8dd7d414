// The command line read in this process: the invocation it gives, or how
// it ends the run, and the plan made of it.

#include "frontend/invocation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "job/diagnostics.h"
#include "job/plan.h"
#include "platform/host_customs.h"

namespace {

// Runs the parser as main would, on an argument list given without the program's name. By default
// the catalog is empty and the host settings are the default ones, so a test that depends on a
// message key or on "/" as a switch passes its own.
ParsedCommandLine Parse(std::vector<std::string> args, const zelk::Catalog& catalog = zelk::Catalog(),
                        const Home& home = Home()) {
  // The insertion comes before any pointer is taken, since it can move the strings. "zelk" stands
  // as argv[0] and comes back as the program name in the diagnostics' arguments.
  args.insert(args.begin(), "zelk");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // The closing null is in argv but not in the count, which is taken from args, as the C
  // convention for main has it.
  argv.push_back(nullptr);
  return ParseCommandLine(static_cast<int>(args.size()), argv.data(), home, catalog);
}

// Every switch value with a 9 in it, and each bound of the ranges.
TEST(Invocation, SwitchValues) {
  // A row that leaves a switch out expects its default: mode mask 3, jobs 0, limit 0. An explicit
  // "--max-score 0" therefore gives the same limit as no switch.
  struct Case {
    std::vector<std::string> args;
    unsigned modeMask, jobs;
    uint64_t limit;
  };
  // The mask keeps the low 8 bits: 258 is 256 + 2 and gives 2, -1 gives 255, and a bare -M gives
  // 0. The largest limit, 16777215T, is (2^24 - 1) * 2^40 and still fits in 64 bits; one T more
  // would be 2^64.
  const Case kCases[] = {
      {{"-M9", "a"}, 9, 0, 0},
      {{"-m19", "a"}, 19, 0, 0},
      {{"-M-1", "a"}, 255, 0, 0},
      {{"-M258", "a"}, 2, 0, 0},
      {{"-M", "a"}, 0, 0, 0},
      {{"-M99999999999", "a"}, 255, 0, 0},  // saturated at INT32_MAX, low 8 bits
      {{"-j", "9", "a"}, 3, 9, 0},
      {{"-j9", "a"}, 3, 9, 0},
      {{"--jobs=19", "a"}, 3, 19, 0},
      {{"--jobs", "4096", "a"}, 3, 4096, 0},
      {{"-j1", "a"}, 3, 1, 0},
      {{"--max-score", "9", "a"}, 3, 0, 9},
      {{"--max-score=9K", "a"}, 3, 0, 9 * 1024},
      {{"--max-score", "90MiB", "a"}, 3, 0, uint64_t{90} << 20},
      {{"--max-score", "9gb", "a"}, 3, 0, uint64_t{9} << 30},
      {{"--max-score", "0", "a"}, 3, 0, 0},
      {{"--max-score", "16777215T", "a"}, 3, 0, uint64_t{16777215} << 40},
  };
  // Expecting "a" as the sole name also shows that a value standing apart, as in "-j 9", was
  // consumed and did not become a name.
  for (const Case& c : kCases) {
    const ParsedCommandLine parsed = Parse(c.args);
    EXPECT_EQ(EarlyEnd::Kind::kNone, parsed.end.kind) << c.args[0];
    EXPECT_EQ(c.modeMask, parsed.invocation.request.conversion.modeMask) << c.args[0];
    EXPECT_EQ(c.jobs, parsed.invocation.jobs) << c.args[0];
    EXPECT_EQ(c.limit, parsed.invocation.request.scoreLimit) << c.args[0];
    EXPECT_EQ(std::vector<std::string>{"a"}, parsed.invocation.request.names) << c.args[0];
  }
}

TEST(Invocation, SwitchesNamesAndTheirEnds) {
  // Switches and names are mixed, so --fsync must count even after the names, and a lone "-" must
  // stay a name. The five names pass because of --each; without it a third name ends the parse, as
  // a row below shows.
  const ParsedCommandLine all = Parse({"-d", "-W", "/V", "-v", "-$", "-Oout", "--each", "-", "a", "b", "c", "--fsync"});
  EXPECT_EQ(EarlyEnd::Kind::kNone, all.end.kind);
  EXPECT_TRUE(all.invocation.request.conversion.direct);
  EXPECT_TRUE(all.invocation.request.conversion.longForm);
  EXPECT_TRUE(all.invocation.request.conversion.verbose);
  EXPECT_TRUE(all.invocation.request.conversion.trace);
  EXPECT_TRUE(all.invocation.request.each);
  EXPECT_TRUE(all.invocation.request.durable);
  EXPECT_TRUE(all.invocation.request.outGiven);
  EXPECT_EQ("out", all.invocation.request.outName);
  // "/V" is a name on a POSIX host, unless SLASH says otherwise.
  EXPECT_EQ((std::vector<std::string>{"/V", "-", "a", "b", "c"}), all.invocation.request.names);

  // Help and version carry no diagnostic, so their key and arguments stay empty.
  struct Case {
    std::vector<std::string> args;
    EarlyEnd::Kind kind;
    int status;
    std::string key;
    std::vector<std::string> arguments;
  };
  // The first argument that ends the run decides: "-? -X" is help, "-X -?" a diagnostic, and a
  // third name wins over a later "-?". Help asked for with -? has status 1, with --help or -h
  // status 0. A refused value that stood apart is reported joined to its switch by a space, as "-j
  // 0"; 4097 jobs and 16777216T lie just past the accepted bounds.
  const Case kCases[] = {
      {{"-?", "-X"}, EarlyEnd::Kind::kHelp, 1, "", {}},
      {{"--help", "-X"}, EarlyEnd::Kind::kHelp, 0, "", {}},
      {{"-h"}, EarlyEnd::Kind::kHelp, 0, "", {}},
      {{"--version", "-X"}, EarlyEnd::Kind::kVersion, 0, "", {}},
      {{"-X", "-?"}, EarlyEnd::Kind::kDiagnostic, 1, "MSG_ZELK_C_ERR_OPTION", {"-X", "zelk"}},
      {{"-DV"}, EarlyEnd::Kind::kDiagnostic, 1, "MSG_ZELK_C_ERR_OPTION", {"-DV", "zelk"}},
      {{"-M3x"}, EarlyEnd::Kind::kDiagnostic, 1, "MSG_ZELK_C_ERR_OPTION", {"-M3x", "zelk"}},
      {{"-O"}, EarlyEnd::Kind::kDiagnostic, 1, "MSG_ZELK_C_ERR_OPTION", {"-O", "zelk"}},
      {{"-j", "0", "a"}, EarlyEnd::Kind::kDiagnostic, 1, "MSG_ZELK_C_ERR_OPTION", {"-j 0", "zelk"}},
      {{"-j4097", "a"}, EarlyEnd::Kind::kDiagnostic, 1, "MSG_ZELK_C_ERR_OPTION", {"-j4097", "zelk"}},
      {{"-j"}, EarlyEnd::Kind::kDiagnostic, 1, "MSG_ZELK_C_ERR_OPTION", {"-j", "zelk"}},
      {{"--jobs="}, EarlyEnd::Kind::kDiagnostic, 1, "MSG_ZELK_C_ERR_OPTION", {"--jobs=", "zelk"}},
      {{"--max-score", "1X"}, EarlyEnd::Kind::kDiagnostic, 1, "MSG_ZELK_C_ERR_OPTION", {"--max-score 1X", "zelk"}},
      {{"--max-score", "16777216T"},
       EarlyEnd::Kind::kDiagnostic,
       1,
       "MSG_ZELK_C_ERR_OPTION",
       {"--max-score 16777216T", "zelk"}},
      {{"ONE", "TWO", "THREE", "-?"}, EarlyEnd::Kind::kDiagnostic, 1, "MSG_ZELK_C_ERR_OVERARG", {"THREE"}},
      // The older key where the catalog lacks the newer.
      {{"-M", "3"}, EarlyEnd::Kind::kDiagnostic, 1, "MSG_ZELK_C_ERR_OPTION", {"-M", "zelk"}},
  };
  for (const Case& c : kCases) {
    const ParsedCommandLine parsed = Parse(c.args);
    EXPECT_EQ(c.kind, parsed.end.kind) << c.args[0];
    EXPECT_EQ(c.status, parsed.end.status) << c.args[0];
    EXPECT_EQ(c.key, parsed.end.diagnostic.key) << c.args[0];
    EXPECT_EQ(c.arguments, parsed.end.diagnostic.arguments) << c.args[0];
  }
  // The same "-M 3" with a catalog that has the newer key: the parser picks the key by what the
  // catalog holds, and the argument list changes with it.
  const zelk::Catalog shipped = zelk::Catalog::Load(ZELK_SOURCE_DIR "/zelk.dat");
  const ParsedCommandLine apart = Parse({"-M", "3"}, shipped);
  EXPECT_EQ("MSG_ZELK_C_ERR_OPTIONVALUE", apart.end.diagnostic.key);
  EXPECT_EQ((std::vector<std::string>{"-M", "-M", "3"}), apart.end.diagnostic.arguments);
}

// What Windows alone takes from a command line, with "/" a switch there and
// here: its help and version words, the hint that names "/?", a name's
// trailing spaces and dots, quotes that ran on. Elsewhere each stays what it
// always was.
TEST(Invocation, WindowsCustomsOnlyOnWindows) {
  const zelk::Catalog shipped = zelk::Catalog::Load(ZELK_SOURCE_DIR "/zelk.dat");
  Home home;
  // With "/" a switch on every host, the differences below come from the Windows customs alone.
  home.slashIsSwitch = true;
  const bool windows = kWindowsCustoms;
  // "-H" differs from "-h", which is help on every host.
  for (const char* word : {"/h", "/HELP", "-help", "-H"}) {
    const ParsedCommandLine parsed = Parse({word, "song"}, shipped, home);
    EXPECT_EQ(windows ? EarlyEnd::Kind::kHelp : EarlyEnd::Kind::kDiagnostic, parsed.end.kind) << word;
    EXPECT_EQ(windows ? 0 : 1, parsed.end.status) << word;
  }
  const ParsedCommandLine version = Parse({"/Version"}, shipped, home);
  EXPECT_EQ(windows ? EarlyEnd::Kind::kVersion : EarlyEnd::Kind::kDiagnostic, version.end.kind);
  const ParsedCommandLine slash = Parse({"/X"}, shipped, home);
  EXPECT_EQ(windows ? "MSG_ZELK_C_ERR_OPTION_SLASH" : "MSG_ZELK_C_ERR_OPTION", slash.end.diagnostic.key);
  // A catalog without the newer key gives the older one.
  EXPECT_EQ("MSG_ZELK_C_ERR_OPTION", Parse({"/X"}, zelk::Catalog(), home).end.diagnostic.key);
  // Two names stay within the limit without --each, so the parse goes on to the end and the names
  // can be compared.
  const ParsedCommandLine names = Parse({"song.mid.", "out "}, shipped, home);
  EXPECT_EQ(windows ? (std::vector<std::string>{"song.mid", "out"}) : (std::vector<std::string>{"song.mid.", "out "}),
            names.invocation.request.names);
  // On Windows a backslash before a closing quote makes the quote literal, so a quoted directory
  // ending in a backslash swallows what follows into one argument. Elsewhere a quote is an
  // ordinary file name character and the whole text is the score name.
  const ParsedCommandLine ranOn = Parse({"-Oout dir\" song.mid"}, shipped, home);
  EXPECT_EQ(windows ? EarlyEnd::Kind::kDiagnostic : EarlyEnd::Kind::kNone, ranOn.end.kind);
  if (windows) {
    EXPECT_EQ((std::vector<std::string>{"-Oout dir\" song.mid"}), ranOn.end.diagnostic.arguments);
  }
}

// Two inputs with one score name are found wherever they stand in the list,
// the last two included; the later is refused and the refusal names both.
TEST(Plan, SharedScoreNamesAnywhereInTheList) {
  const zelk::Catalog shipped = zelk::Catalog::Load(ZELK_SOURCE_DIR "/zelk.dat");
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> refusals;  // each item's, "" for none
  };
  // Both a.mid and a.kar give a.zlk, so the later one is refused. In the last row a.rmi is refused
  // in favour of a.mid, not a.kar: a refused input does not take over the score name.
  const Case kCases[] = {
      {{"a.mid", "b.mid"}, {"", ""}},
      {{"a.mid", "b.mid", "a.kar"},
       {"", "", "cannot open output a.zlk: is the score of a.mid; a.kar is not converted"}},
      {{"b.mid", "c.mid", "a.mid", "a.MIDI"},
       {"", "", "", "cannot open output a.zlk: is the score of a.mid; a.MIDI is not converted"}},
      {{"a.mid", "a.kar", "a.rmi"},
       {"", "cannot open output a.zlk: is the score of a.mid; a.kar is not converted",
        "cannot open output a.zlk: is the score of a.mid; a.rmi is not converted"}},
  };
  for (const Case& c : kCases) {
    // An empty command line supplies a default request; the names and the each flag are then set
    // directly, so this test does not depend on how names are parsed.
    ParsedCommandLine parsed = Parse({});
    parsed.invocation.request.each = true;
    parsed.invocation.request.names = c.names;
    const Plan plan = MakePlan(parsed.invocation.request, shipped);
    // A refused input keeps its place in the plan, so items and expected refusals pair up by
    // index; the loop relies on equal sizes.
    ASSERT_EQ(c.refusals.size(), plan.items.size());
    for (std::size_t i = 0; i < plan.items.size(); ++i) {
      const zelk::Diagnostic& failure = JobOf(plan, i).failure;
      // An item without a refusal must have a failure whose text is empty, with no program name or
      // line end.
      const std::string want = c.refusals[i].empty() ? "" : "zelk: " + c.refusals[i] + "\n";
      EXPECT_EQ(want, DiagnosticText(failure, shipped, "zelk")) << c.names[i];
    }
  }
}

}  // namespace
