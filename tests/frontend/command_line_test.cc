// The command line through the real binary: exit statuses, the exact bytes on
// standard output and standard error, and which files exist afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "support/binary.h"
#include "support/test.h"

namespace {

using binary::Describe;
using binary::Invocation;
using binary::Outcome;
using binary::ReadFile;
using binary::WriteFile;
namespace fs = std::filesystem;

// A catalog of short texts, so that each diagnostic shows which key it used
// and where each argument went.
const char kTestCatalog[] =
    "# test catalog\n"
    "MSG_ZELK_C_PRINTHELP\nhelp for %s\\n\n*--*\n"
    "MSG_ZELK_C_OPENINFILE\nin=%s\\n\n*--*\n"
    "MSG_ZELK_C_OPENOUTFILE\nout=%s\\n\n*--*\n"
    "MSG_ZELK_C_ERR_OPTION\n%s: option %s\\n\n*--*\n"
    "MSG_ZELK_C_ERR_OPTIONVALUE\n%s: value %s: %s%s\\n\n*--*\n"
    "MSG_ZELK_C_ERR_OVERARG\n%s: overarg %s\\n\n*--*\n"
    "MSG_ZELK_C_ERR_FILEOPEN\n%s: open %s\\n\n*--*\n"
    "MSG_ZELK_C_ERR_INFILEOPEN_NOEXT\n%s: open %s: %s; bare %s, %s.\\n\n*--*\n"
    "MSG_ZELK_C_ERR_FILEWRITE\n%s: write %s: %s\\n\n*--*\n"
    "MSG_ZELK_C_ERR_MEMORY\n%s: memory %s\\n\n*--*\n"
    "MSG_ZELK_C_ERR_OTHER\n%s: other %s: %s\\n\n*--*\n"
    "MSG_ZELK_C_OPENINFILE_NOTSMF\nnotsmf\n*--*\n"
    "MSG_ZELKMAIN_C_GETBYTE_EOF\neof\n*--*\n"
    "MSG_ZELKMAIN_C_PRINTTRACKDATA_UNDEFINED\nundefined\n*--*\n";

// The help goes to a terminal or a pipe with this host's line ends.
const char kBanner[] = "ZELK: -TARNE- MID File dump : V1.09A\n";
// Expected standard output of a help run with kTestCatalog: the banner, then that catalog's
// MSG_ZELK_C_PRINTHELP text with "zelk" in place of its %s. A change to either one must be matched
// here.
const std::string kHelp = std::string(kBanner) + "help for zelk\n";
// Score lines end in CR LF even on this host, unlike the banner and the help, which end in a bare
// LF.
const char kFirstLine[] = ";\tConverted by ZELK\r\n";

// A small valid format 1 file: a first track holding only its end mark, then one with a single
// note. The delta time 83 60 is a variable-length number, 3 * 128 + 96 = 480 ticks, so the note
// lasts one quarter at the division of 480.
Bytes Song() {
  return Smf::Format1(480)
      .Track({0x00, 0xFF, 0x2F, 0x00})
      .Track({0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 64, 0x00, 0xFF, 0x2F, 0x00})
      .Build();
}

// The "#INCLUDE" lines of a score, which show the mode mask.
std::vector<std::string> IncludeLines(const std::string& score) {
  // The lines keep the order they have in the score, so a comparison with the result checks the
  // order of the includes as well as which ones are there.
  std::vector<std::string> found;
  for (const std::string& line : Lines(score))
    if (line.rfind("#INCLUDE", 0) == 0) found.push_back(line);
  return found;
}

// Gives each test its own scratch tree with two directories: bin, where the program is started
// from and finds its catalog, and work, the current directory of the runs. Keeping them apart lets
// Files() report just the inputs and what a run wrote.
class CommandLine : public ::testing::Test {
 protected:
  // The directories come first, since the link and the files are created inside them. The
  // directory work/sub starts empty and so does not show up in Files(), which leaves song.mid as
  // the only file listed.
  void SetUp() override {
    bin = scratch.path() / "bin";
    work = scratch.path() / "work";
    fs::create_directories(bin);
    fs::create_directories(work / "sub");
    // With a link, the catalog that answers is the zelk.dat written into bin on the next line,
    // found beside the link and not beside the real binary.
    fs::create_symlink(ZELK_BINARY, bin / "zelk");
    WriteFile(bin / "zelk.dat", kTestCatalog);
    WriteFile(work / "song.mid", AsText(Song()));
  }

  // Runs the program by its full path with work as the current directory, so relative names in
  // args are resolved there and the catalog is the one in bin. Entries of env have the form
  // "NAME=value".
  Outcome Zelk(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    Invocation how;
    how.program = (bin / "zelk").string();
    how.args = args;
    how.cwd = work.string();
    how.env = env;
    return binary::Run(how);
  }

  // Every file below the work directory, as relative paths.
  std::set<std::string> Files() const {
    // A set makes comparisons independent of the order in which the directory is walked.
    // Directories are left out, so a test that creates one need not account for it.
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(work))
      if (!entry.is_directory()) files.insert(fs::relative(entry.path(), work).string());
    return files;
  }

  // Removes what a conversion added, keeping the inputs.
  void RemoveExcept(const std::set<std::string>& keep) {
    // Files() has finished its walk and returned a separate set before the first removal, so
    // deleting here does not disturb a directory iteration in progress. Directories stay.
    for (const std::string& file : Files())
      if (keep.count(file) == 0) fs::remove(work / file);
  }

  binary::ScratchDir scratch;
  // Both are empty until SetUp has run.
  fs::path bin, work;
};

// One run and what it must print. There is no field for the status, because the loops over these
// tables all expect 1, even where the output is the help. The env field is passed on only by
// HelpAndDiagnostics, and out is compared only there and in the test without a catalog.
struct FailureCase {
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string out;
  std::string err;
};

// Arguments are judged from left to right and the first decisive one ends the run: "-? -X" prints
// the help, while "-X -?" is refused for -X. Help asked for with -?, or given because no input was
// named, exits with 1.
TEST_F(CommandLine, HelpAndDiagnostics) {
  // The catalog format "%s: value %s: %s%s" joins the switch and the stray value into the spelling
  // that would work: "-M" followed by "3" gives "value -M: -M3". After -O, a lone "-" counts as
  // such a value, but "-D" is seen as another switch, so there the plain option diagnostic
  // appears.
  const FailureCase kCases[] = {
      {{}, {}, kHelp, ""},
      {{"-D", "-V", "-W", "-$", "-M2"}, {}, kHelp, ""},
      {{"-?", "-X"}, {}, kHelp, ""},
      {{"-?junk"}, {}, kHelp, ""},
      {{"-X", "-?"}, {}, "", "zelk: option -X\n"},
      {{"-DV"}, {}, "", "zelk: option -DV\n"},
      {{"-M3x"}, {}, "", "zelk: option -M3x\n"},
      {{"-Mx"}, {}, "", "zelk: option -Mx\n"},
      {{"-M+"}, {}, "", "zelk: option -M+\n"},
      {{"-M "}, {}, "", "zelk: option -M \n"},
      {{"-O"}, {}, "", "zelk: option -O\n"},
      {{"-o"}, {}, "", "zelk: option -o\n"},
      {{"-Q"}, {}, "", "zelk: option -Q\n"},
      // A lone "-" is standard input, here empty.
      {{"-"}, {}, "", "zelk: other -: notsmf\n"},
      {{"-$$"}, {}, "", "zelk: option -$$\n"},
      {{"ONE", "TWO", "THREE", "-?"}, {}, "", "zelk: overarg THREE\n"},
      {{"ONE", "-D", "TWO", "THREE"}, {}, "", "zelk: overarg THREE\n"},
      // The input is named as it was tried, as this host names it.
      {{"SONG"}, {}, "", "zelk: open SONG.mid\n"},
      {{"SONG", "OUT"}, {}, "", "zelk: open SONG.mid\n"},
      {{"sub\\SONG"}, {}, "", "zelk: open sub/SONG.mid\n"},
      {{"SONG."}, {}, "", "zelk: open SONG.\n"},
      // A value typed apart from its switch.
      {{"-M", "3", "song"}, {}, "", "zelk: value -M: -M3\n"},
      {{"song", "-m", "-1"}, {}, "", "zelk: value -m: -m-1\n"},
      {{"-O", "out.zlk", "song"}, {}, "", "zelk: value -O: -Oout.zlk\n"},
      {{"-O", "-"}, {}, "", "zelk: value -O: -O-\n"},
      {{"-O", "-D", "song"}, {}, "", "zelk: option -O\n"},
      // "/" begins a switch only when SLASH is set and does not begin with "/".
      {{"/D"}, {}, "", "zelk: open /D.mid\n"},
      {{"/D"}, {"SLASH=/"}, "", "zelk: open /D.mid\n"},
      {{"/D"}, {"SLASH=/x"}, "", "zelk: open /D.mid\n"},
      {{"/D"}, {"SLASH=\\"}, kHelp, ""},
      {{"/D"}, {"SLASH=-"}, kHelp, ""},
      {{"/D"}, {"SLASH="}, kHelp, ""},
      {{"/X"}, {"SLASH=\\"}, "", "zelk: option /X\n"},
      {{"/"}, {"SLASH=\\"}, "", "zelk: option /\n"},
      {{"/?", "-X"}, {"SLASH=\\"}, kHelp, ""},
      {{"ONE", "TWO", "/D"}, {}, "", "zelk: overarg /D\n"},
  };
  for (const FailureCase& c : kCases) {
    Outcome got = Zelk(c.args, c.env);
    // The environment belongs in the label because the same arguments, such as "/D", are tried
    // with several values of SLASH.
    std::string what = Describe(c.args) + (c.env.empty() ? "" : c.env[0]);
    EXPECT_EQ(1, got.status) << what;
    EXPECT_EQ(c.out, got.out) << what;
    EXPECT_EQ(c.err, got.err) << what;
    // A refused command line must leave no score behind, not even an empty one.
    EXPECT_EQ(std::set<std::string>{"song.mid"}, Files()) << what;
  }
}

// The written names are relative to the work directory and are added to the inputs to give the
// complete listing expected after the run.
struct NamingCase {
  std::vector<std::string> args;
  std::set<std::string> written;  // files the run adds
};

// A positional output name without an extension gets .zlk, while one that has an extension or ends
// in a dot is kept. The value of -O is used as typed, so "-Oresult" writes "result". A positional
// output wins over -O, and the last -O wins over earlier ones. With no output named, the score
// goes to the current directory and not beside the input: "sub/deep" writes "deep.zlk".
TEST_F(CommandLine, NamingRules) {
  WriteFile(work / "sub" / "deep.mid", AsText(Song()));
  WriteFile(work / "SONG.V2.MID", AsText(Song()));
  // Taken after both extra inputs are written and before the first run. RemoveExcept deletes
  // whatever is not in this set, so an input added later would vanish after the first case.
  const std::set<std::string> inputs = Files();
  const std::string absolute = (work / "song.mid").string();
  // In the last case, "song.mid" is 8 characters long, so cutting 8 from the absolute path leaves
  // the directory with its final slash, to which "copy" is added.
  const NamingCase kCases[] = {
      {{"song"}, {"song.zlk"}},
      {{"song.mid"}, {"song.zlk"}},
      {{"SONG.V2.MID"}, {"SONG.V2.zlk"}},
      {{"song", "out"}, {"out.zlk"}},
      {{"song", "OUT.TXT"}, {"OUT.TXT"}},
      {{"song", "out."}, {"out."}},
      {{"-Oresult", "song"}, {"result"}},
      {{"-Oresult", "song", "out"}, {"out.zlk"}},
      {{"-Oa", "-Ob", "song"}, {"b"}},
      {{"-osmall", "song"}, {"small"}},
      {{"sub/deep"}, {"deep.zlk"}},
      {{"sub\\deep.mid"}, {"deep.zlk"}},
      {{"..\\work\\song"}, {"song.zlk"}},
      {{"song", "sub\\x"}, {"sub/x.zlk"}},
      {{"song", "sub//x.txt"}, {"sub/x.txt"}},
      {{"-Osub\\r.txt", "song"}, {"sub/r.txt"}},
      {{"song", "C:out"}, {"C:out.zlk"}},  // a drive prefix means nothing here
      {{"\"song\""}, {"song.zlk"}},
      {{absolute}, {"song.zlk"}},
      {{absolute, absolute.substr(0, absolute.size() - 8) + "copy"}, {"copy.zlk"}},
  };
  for (const NamingCase& c : kCases) {
    Outcome got = Zelk(c.args);
    EXPECT_EQ(0, got.status) << Describe(c.args);
    EXPECT_EQ("", got.out) << Describe(c.args);
    EXPECT_EQ("", got.err) << Describe(c.args);
    std::set<std::string> want = inputs;
    want.insert(c.written.begin(), c.written.end());
    // Comparing the whole tree also catches a score written into the wrong directory or a second,
    // unexpected file.
    EXPECT_EQ(want, Files()) << Describe(c.args);
    for (const std::string& file : c.written)
      EXPECT_EQ(0u, ReadFile(work / file).rfind(kFirstLine, 0)) << file;
    // The next case must start from the inputs alone; otherwise the song.zlk of the first case
    // would still be there when the fourth expects only out.zlk.
    RemoveExcept(inputs);
  }
}

TEST_F(CommandLine, NoticesAndDiagnosticsShowTheNamesAsThisHostKnowsThem) {
  // Backslashes become slashes and a doubled slash becomes one, but ".." is kept as typed: the
  // notice shows sub/../song.mid, not song.mid.
  Outcome got = Zelk({"-V", "sub\\..\\song", "sub//out"});
  EXPECT_EQ(0, got.status);
  EXPECT_EQ("", got.out);
  EXPECT_EQ("in=sub/../song.mid\nout=sub/out.zlk\n", got.err);
  EXPECT_TRUE(fs::exists(work / "sub" / "out.zlk"));
  // The track stops after the note number of a note-on, whose velocity byte is missing, so reading
  // the event runs into the end of the data.
  WriteFile(work / "sub" / "cut.mid", AsText(Smf::Format1(480).Track({0x00, 0x90, 60}).Build()));
  got = Zelk({"-V", "..\\work\\sub\\cut", "sub\\cut"});
  EXPECT_EQ(1, got.status);
  // The diagnostic follows both notices because the output is already open when the conversion
  // fails, and it names the input in the same form as the notice does.
  EXPECT_EQ("in=../work/sub/cut.mid\nout=sub/cut.zlk\nzelk: other ../work/sub/cut.mid: eof\n", got.err);
}

// Unlike -?, these two forms exit with 0. The "-X" after them would be refused if it were reached,
// so the empty standard error shows that the help ends the reading of the arguments.
TEST_F(CommandLine, HelpWithMinusH) {
  for (const char* sw : {"-h", "--help"}) {
    Outcome got = Zelk({"song", sw, "-X"});
    EXPECT_EQ(0, got.status) << sw;
    EXPECT_EQ(kHelp, got.out) << sw;
    EXPECT_EQ("", got.err) << sw;
  }
  // The short form must match exactly: trailing characters and the capital letter are both
  // refused, although other switches work in either case.
  EXPECT_EQ("zelk: option -hx\n", Zelk({"-hx"}).err);
  EXPECT_EQ("zelk: option -H\n", Zelk({"-H"}).err);
}

TEST_F(CommandLine, NameWithoutExtension) {
  // A MIDI file named without an extension: "bare" looks for bare.mid and
  // says how to name the file; "bare." opens it, and is the name the
  // messages show.
  WriteFile(work / "bare", AsText(Song()));
  WriteFile(work / "sub" / "bare", AsText(Song()));
  // With the dot, this directory is named as a single file and cannot be opened as one; without
  // the dot, it is taken as a collection.
  fs::create_directories(work / "dir");
  // The final dot in the first two texts comes from the catalog's format, "bare %s, %s.", whose
  // two last arguments are both the plain name. For "bare..", the file "bare" is not tried as a
  // substitute, so the name is reported as typed.
  const FailureCase kRefused[] = {
      {{"bare"}, {}, "", "zelk: open bare.mid: No such file or directory; bare bare, bare.\n"},
      {{"sub\\bare", "out"}, {}, "", "zelk: open sub/bare.mid: No such file or directory; bare sub/bare, sub/bare.\n"},
      {{"dir."}, {}, "", "zelk: open dir.\n"},
      {{"bare.."}, {}, "", "zelk: open bare..\n"},
  };
  for (const FailureCase& c : kRefused) {
    Outcome got = Zelk(c.args);
    EXPECT_EQ(1, got.status) << Describe(c.args);
    EXPECT_EQ(c.err, got.err) << Describe(c.args);
    EXPECT_FALSE(fs::exists(work / "bare.zlk")) << Describe(c.args);
  }
  // A directory is a collection: here of no MIDI file.
  EXPECT_EQ("zelk: 0 files: 0 converted, 0 failed\n", Zelk({"dir"}).err);
  // No file called "bare." exists yet, so the dot only says that no extension is to be added. The
  // default output is then formed from "bare", without a doubled dot.
  Outcome got = Zelk({"-V", "bare."});
  EXPECT_EQ(0, got.status);
  EXPECT_EQ("in=bare\nout=bare.zlk\n", got.err);
  EXPECT_EQ(0u, ReadFile(work / "bare.zlk").rfind(kFirstLine, 0));
  // A file that is named with the dot is opened by that name.
  WriteFile(work / "bare.", "not a MIDI file");
  // Both "bare" and "bare." exist now, and the refusal shows that the exact name was preferred,
  // since "bare" holds a valid song. No "out=" notice appears: the input is rejected before an
  // output is opened.
  got = Zelk({"-V", "bare.", "other"});
  EXPECT_EQ(1, got.status);
  EXPECT_EQ("in=bare.\nzelk: other bare.: notsmf\n", got.err);
}

// The replacement catalog has neither the key for a value typed apart nor the one for a name
// without an extension. The older texts have fewer places, so the value "3" and the advice on
// naming the file are dropped.
TEST_F(CommandLine, CatalogWithoutTheNewerKeysUsesTheOlderOnes) {
  WriteFile(bin / "zelk.dat",
            "MSG_ZELK_C_ERR_OPTION\n%s: option %s\\n\n*--*\nMSG_ZELK_C_ERR_INFILEOPEN\n%s: in %s: %s\\n\n*--*\n");
  WriteFile(work / "bare", AsText(Song()));
  EXPECT_EQ("zelk: option -M\n", Zelk({"-M", "3"}).err);
  EXPECT_EQ("zelk: in bare.mid: No such file or directory\n", Zelk({"bare"}).err);
}

// A name that already leads to a device or a pipe gets no .zlk, although neither name here has an
// extension.
TEST_F(CommandLine, OutputThatIsADeviceOrAPipeIsUsedAsNamed) {
  const std::set<std::string> before = Files();
  Outcome got = Zelk({"-V", "song", "/dev/null"});
  EXPECT_EQ(0, got.status);
  EXPECT_EQ("in=song.mid\nout=/dev/null\n", got.err);
  EXPECT_FALSE(fs::exists("/dev/null.zlk"));
  EXPECT_EQ(before, Files());
  // A named pipe, read by another process.
  Invocation how;
  how.program = "/bin/sh";
  // The reader is started first and in the background, because opening a named pipe for writing
  // blocks until someone opens it for reading. The final wait lets cat finish, so that "got" is
  // complete when it is read below. If the conversion fails, the && chain hands its status to the
  // shell.
  how.args = {"-c", "mkfifo score && { cat score > got & } && '" + (bin / "zelk").string() + "' song score && wait"};
  how.cwd = work.string();
  got = binary::Run(how);
  EXPECT_EQ(0, got.status) << got.err;
  EXPECT_FALSE(fs::exists(work / "score.zlk"));
  // The comma operator runs the ordinary conversion before its file is read; the extra parentheses
  // keep the macro from taking the comma as a separator between its arguments.
  EXPECT_EQ((Zelk({"song", "file"}), ReadFile(work / "file.zlk")), ReadFile(work / "got"));
}

TEST_F(CommandLine, LowerCaseSwitchesActAsCapitals) {
  Outcome upper = Zelk({"-D", "-W", "-V", "-M2", "-Oupper", "song"});
  Outcome lower = Zelk({"-d", "-w", "-v", "-m2", "-olower", "song"});
  EXPECT_EQ(0, upper.status);
  EXPECT_EQ(0, lower.status);
  EXPECT_EQ("in=song.mid\nout=upper\n", upper.err);
  EXPECT_EQ("in=song.mid\nout=lower\n", lower.err);
  EXPECT_EQ(ReadFile(work / "upper"), ReadFile(work / "lower"));
  // Equality of the two scores alone would also hold if both sets of switches were ignored.
  // Differing from a plain conversion shows that they took effect.
  EXPECT_NE(ReadFile(work / "upper"), (Zelk({"song"}), ReadFile(work / "song.zlk")));
}

// Only the two lowest bits of the value matter for these lines: 1 adds the GM include and 2 the GS
// include, while the standard one appears in every case here. Without -M both are on; a bare -M
// means 0.
TEST_F(CommandLine, ModeMaskValues) {
  const std::string kStd = "#INCLUDE\t<SMFSTD.SMI>", kGm = "#INCLUDE\t<SMF_GM.SMI>", kGs = "#INCLUDE\t<ROL_GS.SMI>";
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> includes;
  };
  // 258 is 0x102, whose low bits are 2, so only GS is added. -1 has both bits set. A later -M
  // replaces an earlier one: combining 1 and 2 would give both includes. Of the saturated values,
  // 0x7FFFFFFF ends in two set bits and -0x80000000 in two clear ones.
  const Case kCases[] = {
      {{"song"}, {kStd, kGm, kGs}},
      {{"-M", "song"}, {kStd}},
      {{"-M1", "song"}, {kStd, kGm}},
      {{"-M258", "song"}, {kStd, kGs}},
      {{"-M-1", "song"}, {kStd, kGm, kGs}},
      {{"-M+1", "song"}, {kStd, kGm}},
      {{"-M 2", "song"}, {kStd, kGs}},
      {{"-M1", "-M2", "song"}, {kStd, kGs}},
      {{"-M99999999999", "song"}, {kStd, kGm, kGs}},   // saturates to 0x7FFFFFFF
      {{"-M-99999999999", "song"}, {kStd}},            // saturates to -0x80000000
  };
  for (const Case& c : kCases) {
    Outcome got = Zelk(c.args);
    EXPECT_EQ(0, got.status) << Describe(c.args);
    EXPECT_EQ(c.includes, IncludeLines(ReadFile(work / "song.zlk"))) << Describe(c.args);
  }
}

TEST_F(CommandLine, OutputThatIsTheInputIsRefused) {
  // The link is a second name for the same file, so comparing the names would not reveal that
  // writing to it overwrites the input.
  fs::create_hard_link(work / "song.mid", work / "link.mid");
  const std::string original = ReadFile(work / "song.mid");
  const FailureCase kCases[] = {
      {{"song.mid", "song.mid"}, {}, "", "zelk: open song.mid\n"},
      {{"song", "song.mid"}, {}, "", "zelk: open song.mid\n"},
      {{"-Osong.mid", "song"}, {}, "", "zelk: open song.mid\n"},
      {{"song", ".\\song.mid"}, {}, "", "zelk: open ./song.mid\n"},
      {{"song", "link.mid"}, {}, "", "zelk: open link.mid\n"},
      {{"-V", "song", "sub\\..\\link.mid"}, {}, "", "in=song.mid\nzelk: open sub/../link.mid\n"},
  };
  // The content is checked as well as the diagnostic, because opening the output for writing could
  // already have emptied the input. In the verbose case the "in=" notice appears but "out=" does
  // not.
  for (const FailureCase& c : kCases) {
    Outcome got = Zelk(c.args);
    EXPECT_EQ(1, got.status) << Describe(c.args);
    EXPECT_EQ(c.err, got.err) << Describe(c.args);
    EXPECT_EQ(original, ReadFile(work / "song.mid")) << Describe(c.args);
    // The parentheses around the set keep the comma inside its braces from splitting the macro's
    // arguments.
    EXPECT_EQ((std::set<std::string>{"song.mid", "link.mid"}), Files()) << Describe(c.args);
  }
}

TEST_F(CommandLine, FailedWriteIsAFailure) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "this host has no /dev/full";
  // This device can be opened, but writes to it fail for lack of space, so the case reaches the
  // write diagnostic and not the open one.
  Outcome got = Zelk({"-O/dev/full", "song"});
  EXPECT_EQ(1, got.status);
  EXPECT_EQ("", got.out);
  EXPECT_EQ("zelk: write /dev/full: No space left on device\n", got.err);
}

TEST_F(CommandLine, ConversionFailureKeepsWhatWasWritten) {
  // A track that ends in the middle of an event.
  Bytes cut = Smf::Format1(480).Track({0x00, 0x90, 60}).Build();
  WriteFile(work / "cut.mid", AsText(cut));
  Outcome got = Zelk({"cut"});
  EXPECT_EQ(1, got.status);
  EXPECT_EQ("zelk: other cut.mid: eof\n", got.err);
  EXPECT_EQ(0u, ReadFile(work / "cut.zlk").rfind(kFirstLine, 0));

  // F4 is an undefined status byte in MIDI. The bytes after it, including a proper end of track,
  // are there so that the stop comes from the status itself and not from running out of data.
  Bytes undefined = Smf::Format1(480).Track({0x00, 0xF4, 0x00, 0xFF, 0x2F, 0x00}).Build();
  WriteFile(work / "odd.mid", AsText(undefined));
  got = Zelk({"odd"});
  EXPECT_EQ(1, got.status);
  EXPECT_EQ("zelk: other odd.mid: undefined\n", got.err);
  EXPECT_TRUE(fs::exists(work / "odd.zlk"));
}

TEST_F(CommandLine, WithoutCatalogEveryTextIsTheFallback) {
  // A copy, not a link: a link would lead to the catalog beside the real
  // binary.
  fs::remove(bin / "zelk.dat");
  // The link has to go first, because copy_file reports an error when the target name already
  // exists.
  fs::remove(bin / "zelk");
  fs::copy_file(ZELK_BINARY, bin / "zelk");
  fs::permissions(bin / "zelk", fs::perms::owner_all);
  WriteFile(work / "cut.mid", AsText(Smf::Format1(480).Track({0x00, 0x90, 60}).Build()));
  WriteFile(work / "bare", AsText(Song()));
  // The fallback text holds only the key and none of the arguments, so these cases show which key
  // was chosen. The banner does not come from the catalog and still appears. With no newer keys to
  // be found, "bare" and "-M 3" take the older ones.
  const FailureCase kCases[] = {
      {{}, {}, std::string(kBanner) + "Message undefined (MSG_ZELK_C_PRINTHELP) \n", ""},
      {{"-X"}, {}, "", "Message undefined (MSG_ZELK_C_ERR_OPTION) \n"},
      {{"A", "B", "C"}, {}, "", "Message undefined (MSG_ZELK_C_ERR_OVERARG) \n"},
      {{"SONG"}, {}, "", "Message undefined (MSG_ZELK_C_ERR_FILEOPEN) \n"},
      {{"bare"}, {}, "", "Message undefined (MSG_ZELK_C_ERR_FILEOPEN) \n"},
      {{"-M", "3"}, {}, "", "Message undefined (MSG_ZELK_C_ERR_OPTION) \n"},
      {{"cut"}, {}, "", "Message undefined (MSG_ZELK_C_ERR_OTHER) \n"},
      {{"-O/dev/full", "song"}, {}, "", "Message undefined (MSG_ZELK_C_ERR_FILEWRITE) \n"},
      {{"--max-score", "10", "song"}, {}, "", "Message undefined (MSG_ZELK_C_ERR_SCORELIMIT) \n"},
      // The summary of many files is the program's own line.
      {{"--each", "song", "-"}, {}, "", "Message undefined (MSG_ZELK_C_ERR_FILEOPEN) \nzelk: 2 files: 1 converted, 1 failed\n"},
  };
  for (const FailureCase& c : kCases) {
    Outcome got = Zelk(c.args);
    EXPECT_EQ(1, got.status) << Describe(c.args);
    EXPECT_EQ(c.out, got.out) << Describe(c.args);
    EXPECT_EQ(c.err, got.err) << Describe(c.args);
  }
  // A missing catalog changes only the texts: the conversion still succeeds, and the notices use
  // the same fallback.
  Outcome verbose = Zelk({"-V", "song"});
  EXPECT_EQ(0, verbose.status);
  EXPECT_EQ("Message undefined (MSG_ZELK_C_OPENINFILE) \nMessage undefined (MSG_ZELK_C_OPENOUTFILE) \n", verbose.err);
}

TEST_F(CommandLine, ProgramNameAndCatalogFromArgumentZero) {
  // An ordinary file in the work directory whose name begins with "C:". Its own wording shows that
  // an argument zero of "C:ZELK.EXE" leads to this catalog and not to the one in bin.
  WriteFile(work / "C:zelk.dat", "MSG_ZELK_C_ERR_OPTION\n%s: drive catalog, %s\\n\n*--*\n");
  struct Case {
    std::string argv0;
    std::string err;
  };
  const Case kCases[] = {
      {"..\\bin\\zelk", "zelk: option -X\n"},
      {(bin / "").string(), "bin: option -X\n"},  // empty pieces are dropped
      {"C:ZELK.EXE", "C:ZELK.EXE: drive catalog, -X\n"},
      // No directory: the catalog beside the executable itself, here the
      // one the build put beside the real binary.
      {"zelk", "zelk: invalid switch: -X (zelk -? lists the switches)\n"},
  };
  for (const Case& c : kCases) {
    // The same file is started in each case; only the argument zero it is told differs, so the
    // differences in name and catalog come from that alone.
    Invocation how;
    how.program = (bin / "zelk").string();
    how.argv0 = c.argv0;
    how.args = {"-X"};
    how.cwd = work.string();
    EXPECT_EQ(c.err, binary::Run(how).err) << c.argv0;
  }
}

TEST_F(CommandLine, InstalledCopyFoundThroughPathFindsItsCatalog) {
  fs::path installed = scratch.path() / "installed";
  fs::create_directories(installed);
  fs::copy_file(ZELK_BINARY, installed / "zelk");
  fs::permissions(installed / "zelk", fs::perms::owner_all);
  // The wording is unlike that of the other catalogs, so the diagnostic tells which one was read.
  WriteFile(installed / "zelk.dat", "MSG_ZELK_C_ERR_OPTION\n%s: installed catalog, %s\\n\n*--*\n");
  Invocation how;
  how.program = "zelk";
  how.args = {"-X"};
  how.cwd = work.string();
  // PATH holds only the installed directory, so no other zelk can be started by accident. The two
  // home variables point to the work directory, which has no catalog to offer.
  how.env = {"PATH=" + installed.string(), "HOME=" + work.string(), "TARNEHOME=" + work.string()};
  how.searchPath = true;
  Outcome got = binary::Run(how);
  EXPECT_EQ(1, got.status);
  EXPECT_EQ("zelk: installed catalog, -X\n", got.err);
}

TEST_F(CommandLine, LinkStartedByItsFullPathFindsTheCatalogOfItsTarget) {
  // /usr/bin/zelk -> ../lib/zelk/zelk: no catalog beside the link, so the
  // one beside the file it leads to (here the build's real catalog).
  fs::path links = scratch.path() / "links";
  fs::create_directories(links);
  fs::create_symlink(bin / "zelk", links / "zelk");  // a link to a link
  // With the test catalog gone from bin, the middle of the chain, the expected text can come only
  // from the catalog beside the real binary at its end.
  fs::remove(bin / "zelk.dat");
  Invocation how;
  how.program = (links / "zelk").string();
  how.args = {"-X"};
  how.cwd = work.string();
  EXPECT_EQ("zelk: invalid switch: -X (zelk -? lists the switches)\n", binary::Run(how).err);
}

TEST_F(CommandLine, PipeIsConvertedAsTheFileIs) {
  // The input is read whole before it is converted, so a pipe (here a named
  // one) serves as the file does: also a format 0 file, whose 17 passes go
  // back in it, and a cut one, with its partial score and its diagnostic.
  const Bytes format0 = Smf::Format0(480)
                            .Track({0x00, 0xC1, 5, 0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 64, 0x00, 0xFF, 0x2F, 0x00})
                            .Build();
  // Dropping the last five bytes removes the release velocity and the end-of-track event, so the
  // data stops inside the note-off, after 80 60 in the track's own notation.
  const Bytes cut(format0.begin(), format0.end() - 5);
  for (const Bytes& song : {Song(), format0, cut}) {
    WriteFile(work / "in.mid", AsText(song));
    Outcome file = Zelk({"in.mid", "file"});
    Invocation how;
    how.program = "/bin/sh";
    // The pipe is made anew for each song. The writer runs in the background because opening the
    // pipe blocks until the program opens the other end, and the program comes last so that its
    // status becomes the shell's.
    how.args = {"-c", "rm -f pipe.mid && mkfifo pipe.mid && { cat in.mid > pipe.mid & } && '" + (bin / "zelk").string() +
                          "' pipe.mid pipe"};
    how.cwd = work.string();
    Outcome pipe = binary::Run(how);
    EXPECT_EQ(file.status, pipe.status);
    // The two diagnostics cannot be compared with each other, since each names its own input; each
    // is held against its own expected text instead.
    EXPECT_EQ(file.err, song == cut ? "zelk: other in.mid: eof\n" : "");
    EXPECT_EQ(pipe.err, song == cut ? "zelk: other pipe.mid: eof\n" : "");
    EXPECT_EQ(ReadFile(work / "file.zlk"), ReadFile(work / "pipe.zlk"));
    // Guards against two scores that are equal only because both are empty.
    EXPECT_NE(ReadFile(work / "pipe.zlk").find("1\t@%0"), std::string::npos);
  }
}

TEST_F(CommandLine, PipeLargerThanMemoryEndsBeforeTheScoreIsOpened) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the address sanitizer needs more address space than this test leaves";
#endif
  // 400 MB through a pipe into a process that may map 256 MB: the read
  // runs out of memory; the diagnostic says so, and no score is begun.
  Invocation how;
  how.program = "/bin/sh";
  // The limit is given in KiB: 262144 KiB is 268,435,456 bytes, less than the 400,000,000 sent. It
  // is set after the writer has been started, so it binds the shell and the program but not head.
  how.args = {"-c", "mkfifo big.mid && { head -c 400000000 /dev/zero > big.mid & } && ulimit -v 262144 && '" +
                        (bin / "zelk").string() + "' big.mid out"};
  how.cwd = work.string();
  Outcome got = binary::Run(how);
  EXPECT_EQ(1, got.status);
  EXPECT_EQ("zelk: memory OpenInFile()\n", got.err);
  EXPECT_FALSE(fs::exists(work / "out.zlk"));
}

TEST_F(CommandLine, LongNamesAreUsedWhole) {
  // Every name here is far beyond 81 characters.
  const std::string part(60, 'd');
  fs::path longBin = scratch.path() / part / part / "bin";
  // This tree lies inside work, but the program is still started in work itself, so the long names
  // have to be given as full paths.
  fs::path longWork = work / part / part;
  fs::create_directories(longBin);
  fs::create_directories(longWork);
  fs::create_symlink(ZELK_BINARY, longBin / "zelk");
  WriteFile(longBin / "zelk.dat", kTestCatalog);
  const std::string name(100, 'n');
  WriteFile(longWork / (name + ".mid"), AsText(Song()));

  Invocation how;
  how.program = (longBin / "zelk").string();
  how.cwd = work.string();
  how.args = {"-X"};
  EXPECT_EQ("zelk: option -X\n", binary::Run(how).err) << "catalog beside a long argument 0";

  how.args = {"-V", (longWork / name).string()};
  Outcome got = binary::Run(how);
  EXPECT_EQ(0, got.status);
  // The input notice carries the full path, while the default output keeps only the last piece of
  // the name, because it is created in the current directory.
  EXPECT_EQ("in=" + (longWork / name).string() + ".mid\nout=" + name + ".zlk\n", got.err);
  EXPECT_TRUE(fs::exists(work / (name + ".zlk")));

  how.args = {"song", (longWork / "out").string()};
  EXPECT_EQ(0, binary::Run(how).status);
  EXPECT_TRUE(fs::exists(longWork / "out.zlk"));
}

TEST_F(CommandLine, Utf8AndShiftJisNames) {
  // UTF-8 "あ" is E3 81 82: read as Shift-JIS, 0x82 would swallow the ".".
  const std::string a = "\xE3\x81\x82";
  WriteFile(work / (a + ".mid"), AsText(Song()));
  Outcome got = Zelk({"-V", a});
  EXPECT_EQ(0, got.status);
  EXPECT_EQ("in=" + a + ".mid\nout=" + a + ".zlk\n", got.err);
  EXPECT_TRUE(fs::exists(work / (a + ".zlk")));

  // Not UTF-8, so Shift-JIS: 83 5C is one character whose second byte is the
  // "\\" code, neither a separator when composed nor "/" when opened.
  const std::string so = "\x83\x5C";
  fs::create_directories(work / so);
  WriteFile(work / so / "x.mid", AsText(Song()));
  // The bytes 83 5C 5C 78 are one character, a separator and "x". Only the second 5C turns into a
  // slash; changing the first would break the directory name in two.
  got = Zelk({"-V", so + "\\x", so + "/y"});
  EXPECT_EQ(0, got.status);
  EXPECT_EQ("in=" + so + "/x.mid\nout=" + so + "/y.zlk\n", got.err);
  EXPECT_TRUE(fs::exists(work / so / "y.zlk"));
}

// Uses the real binary directly and not the fixture, so the help comes from the catalog that goes
// with the build.
TEST(CommandLineRealCatalog, HelpListsEverySwitchWithThisHostsLineEnds) {
  Invocation how;
  how.program = ZELK_BINARY;
  Outcome got = binary::Run(how);
  EXPECT_EQ(1, got.status);
  EXPECT_EQ("", got.err);
  // A fatal check, so that the last character is taken below only from output that is not empty;
  // on an empty string, substr would throw.
  ASSERT_EQ(0u, got.out.rfind(std::string(kBanner) + "usage: zelk ", 0)) << got.out;
  EXPECT_EQ(std::string::npos, got.out.find('\r'));
  EXPECT_EQ("\n", got.out.substr(got.out.size() - 1));
  for (const char* sw : {"-D", "-W", "-M", "-V", "-$", "-O", "-?", "--help", "--version", "--", ".mid", ".zlk", "SLASH",
                         "--to-midi"})
    EXPECT_NE(std::string::npos, got.out.find(sw)) << sw;
  for (const char* line : {"\n  -h         as --help\n", "\nThe input gets .mid when it has no extension (\"song.\" names \"song\").\n"})
    EXPECT_NE(std::string::npos, got.out.find(line)) << line;
  how.args = {"-h"};
  Outcome h = binary::Run(how);
  EXPECT_EQ(0, h.status);
  // The text is the same as that of the run without arguments, but a request for help counts as
  // success, whereas naming no input gives 1.
  EXPECT_EQ(got.out, h.out);
}

TEST(CommandLineRealCatalog, SuccessfulConversionOfACorpusFile) {
  const fs::path corpus = ZELK_CORPUS_DIR;
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no MIDI corpus at " << corpus;
  fs::path song;
  // The order of a directory walk is unspecified, so the smallest path is kept; the same corpus
  // then gives the same song on each run.
  for (const auto& entry : fs::directory_iterator(corpus))
    if (entry.path().extension() == ".mid" && (song.empty() || entry.path() < song)) song = entry.path();
  if (song.empty()) GTEST_SKIP() << "no .mid file in " << corpus;
  binary::ScratchDir dir;
  Invocation how;
  how.program = ZELK_BINARY;
  how.cwd = dir.path().string();
  how.args = {song.string()};
  Outcome got = binary::Run(how);
  EXPECT_EQ(0, got.status);
  EXPECT_EQ("", got.out);
  EXPECT_EQ("", got.err);
  std::string score = ReadFile(dir.path() / (song.stem().string() + ".zlk"));
  std::vector<std::string> lines = Lines(score);
  // Fatal, because the first line is indexed next. The length also rules out a score that holds
  // little more than its heading.
  ASSERT_GT(lines.size(), 10u);
  EXPECT_EQ(";\tConverted by ZELK", lines[0]);
}

}  // namespace
