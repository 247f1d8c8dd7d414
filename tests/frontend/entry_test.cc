// Where a person meets the program, through the real binary and its own
// catalog: files it must not destroy, diagnostics that say why, the
// conventional switches, directories as score names. Each case checks the
// exit status, standard output and error, and every file left afterwards
// with its bytes.

#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "support/binary.h"
#include "support/test.h"

namespace {

using binary::Describe;
using binary::Outcome;
using binary::ReadFile;
using binary::WriteFile;
namespace fs = std::filesystem;

const char kBanner[] = "ZELK: -TARNE- MID File dump : V1.09A\n";
const char kFirstLine[] = ";\tConverted by ZELK\r\n";

std::string Song() {
  return AsText(Smf::Format1(480).Track(Join({D(0), {0x90, 60, 100}, D(480), {0x80, 60, 64}, D(0), kEndOfTrack})).Build());
}

class Edges : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(work()); }

  fs::path work() const { return scratch.path() / "work"; }

  // The real binary, whose catalog the build put beside it.
  Outcome Zelk(const std::vector<std::string>& args) {
    binary::Invocation how;
    how.program = ZELK_BINARY;
    how.args = args;
    how.cwd = work().string();
    return binary::Run(how);
  }

  // Every file below the work directory with its bytes ("/" after a
  // directory's name for the directory itself).
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(work())) {
      std::string name = fs::relative(entry.path(), work()).string();
      if (entry.is_directory()) files[name + "/"] = "";
      else files[name] = ReadFile(entry.path());
    }
    return files;
  }

  void Reset(const std::map<std::string, std::string>& files) {
    for (const auto& entry : fs::directory_iterator(work())) fs::remove_all(entry.path());
    for (const auto& [name, bytes] : files) {
      if (name.back() == '/') {
        fs::create_directories(work() / name);
      } else {
        fs::create_directories((work() / name).parent_path());
        WriteFile(work() / name, bytes);
      }
    }
  }

  binary::ScratchDir scratch;
};

struct RefusalCase {
  std::vector<std::string> args;
  std::string err;
};

// The score is never written over a MIDI file: the run ends before anything
// is opened for writing, and every file is left as it was.
TEST_F(Edges, ScoreIsNeverWrittenOverAMidiFile) {
  const std::string riff = std::string("RIFF\x10\0\0\0RMIDdata", 16) + Song();
  // A file the conversion reads as MIDI whatever precedes its header: the
  // 128 bytes some Macintosh tools leave, or any other bytes.
  const std::string prefixed = std::string(128, '\0') + Song(), tagged = "xMThd";
  const std::map<std::string, std::string> before = {{"a.mid", Song()}, {"b.mid", Song()},    {"sub/", ""},
                                                     {"c.rmi", riff},   {"d.zlk", Song()},    {"e.mid", prefixed},
                                                     {"f.zlk", tagged}};
  const RefusalCase kCases[] = {
      // zelk *.mid in a folder of exactly two MIDI files.
      {{"a.mid", "b.mid"}, "zelk: cannot open output b.mid: is a MIDI file\n"},
      {{"-Ob.mid", "a"}, "zelk: cannot open output b.mid: is a MIDI file\n"},
      {{"a", "c.rmi"}, "zelk: cannot open output c.rmi: is a MIDI file\n"},
      {{"a", "d"}, "zelk: cannot open output d.zlk: is a MIDI file\n"},
      {{"-V", "a", "sub/../b.mid"}, "input:  a.mid\nzelk: cannot open output sub/../b.mid: is a MIDI file\n"},
      {{"a", "e.mid"}, "zelk: cannot open output e.mid: is a MIDI file\n"},
      {{"-Oe.mid", "a"}, "zelk: cannot open output e.mid: is a MIDI file\n"},
      {{"a", "f"}, "zelk: cannot open output f.zlk: is a MIDI file\n"},
      {{"a", "a.mid"}, "zelk: cannot open output a.mid: is the input\n"},
      {{"-Oa.mid", "a"}, "zelk: cannot open output a.mid: is the input\n"},
  };
  for (const RefusalCase& c : kCases) {
    Reset(before);
    Outcome got = Zelk(c.args);
    EXPECT_EQ(1, got.status) << Describe(c.args);
    EXPECT_EQ("", got.out) << Describe(c.args);
    EXPECT_EQ(c.err, got.err) << Describe(c.args);
    EXPECT_EQ(before, Files()) << Describe(c.args);
  }
  // A named pipe as the score is written, not read: the reader at its other
  // end gets the score.
  Reset({{"a.mid", Song()}});
  binary::Invocation how;
  how.program = "/bin/sh";
  how.args = {"-c", "mkfifo fifo.zlk && { cat fifo.zlk > got & } && '" + std::string(ZELK_BINARY) +
                        "' a fifo.zlk && a=$? && wait && rm fifo.zlk && exit $a"};
  how.cwd = work().string();
  Outcome piped = binary::Run(how);
  EXPECT_EQ(0, piped.status);
  EXPECT_EQ(0u, ReadFile(work() / "got").rfind(kFirstLine, 0));
  // What only looks like one is written over as any other file is; so is a
  // score of this program, though a song text in it holds the tag.
  const std::string score = std::string(kFirstLine) + "#TITLE\t\t\"MThd\"\r\n";
  for (const std::string& start : {std::string("MTh"), std::string("RIFF\0\0\0\0WAVEfmt ", 16), score}) {
    Reset({{"a.mid", Song()}, {"out.zlk", start}});
    Outcome got = Zelk({"a", "out"});
    EXPECT_EQ(0, got.status) << start;
    EXPECT_EQ("", got.err) << start;
    EXPECT_EQ(0u, ReadFile(work() / "out.zlk").rfind(kFirstLine, 0)) << start;
  }
}

struct ClosedStreamCase {
  std::string command;  // after the binary's name, for sh
  int status;
  std::string err;
};

// Started with standard input, output or error closed, the program never
// lets a file it opens take their place: the notices and diagnostics meant
// for standard error never reach a score, and a score meant for a closed
// standard output is a failure, never a silent success.
TEST_F(Edges, ClosedStandardStreamsAreNeverTakenByAFile) {
  const std::string cut = AsText(Smf::Format1(480).Track({0x00, 0x90, 60}).Build());
  const std::map<std::string, std::string> before = {
      {"a.mid", Song()}, {"in/0bad.mid", cut}, {"in/1big.mid", Song()}, {"in/2big.mid", Song()}};
  Reset(before);
  const std::string score = Zelk({"a.mid", "-"}).out;
  ASSERT_EQ(0u, score.rfind(kFirstLine, 0));
  const ClosedStreamCase kCases[] = {
      {"a.mid - >&-", 1, "zelk: cannot write output -: Bad file descriptor\n"},
      {"-V a.mid - >&-", 1, "input:  a.mid\noutput: -\nzelk: cannot write output -: Bad file descriptor\n"},
      {"- b.zlk <&-", 1, "zelk: cannot read input -: Bad file descriptor\n"},
      {"--help >&-", 1, ""},
      {"-V a.mid b.zlk 2>&-", 0, ""},
      {"-V in/0bad.mid c.zlk 2>&-", 1, ""},
      {"-V -j 2 in out 2>&-", 1, ""},
  };
  for (const ClosedStreamCase& c : kCases) {
    Reset(before);
    binary::Invocation how;
    how.program = "/bin/sh";
    how.args = {"-c", "exec '" + std::string(ZELK_BINARY) + "' " + c.command};
    how.cwd = work().string();
    const Outcome got = binary::Run(how);
    EXPECT_EQ(c.status, got.status) << c.command;
    EXPECT_EQ(c.err, got.err) << c.command;
    EXPECT_EQ("", got.out) << c.command;
    for (const auto& [name, bytes] : Files()) {
      EXPECT_EQ(std::string::npos, bytes.find("zelk:")) << c.command << ": " << name;
      EXPECT_EQ(std::string::npos, bytes.find("output: ")) << c.command << ": " << name;
    }
  }
  EXPECT_EQ(score, ReadFile(work() / "out/1big.zlk"));
  EXPECT_EQ(score, ReadFile(work() / "out/2big.zlk"));
  Reset(before);
  binary::Invocation how;
  how.program = "/bin/sh";
  how.args = {"-c", "exec '" + std::string(ZELK_BINARY) + "' -V a.mid b.zlk 2>&-"};
  how.cwd = work().string();
  EXPECT_EQ(0, binary::Run(how).status);
  EXPECT_EQ(score, ReadFile(work() / "b.zlk"));
}

struct OpenCase {
  std::map<std::string, std::string> files;
  std::vector<std::string> args;
  std::string err;
};

// Which file could not be opened, and the system's reason; no score is made.
TEST_F(Edges, OpenDiagnosticsSayWhichFileAndWhy) {
  const OpenCase kCases[] = {
      {{}, {"SONG"}, "zelk: cannot open input SONG.mid: No such file or directory\n"},
      // A directory is a collection, whose scores go into a directory.
      {{{"x.mid/", ""}, {"x.zlk", "old score"}}, {"x", "x.zlk"}, "zelk: cannot open output x.zlk: Not a directory\n"},
      {{{"song.mid", Song()}}, {"song", "none/x"}, "zelk: cannot open output none/x.zlk: No such file or directory\n"},
      {{{"song.mid", Song()}}, {"-Onone/x", "song"}, "zelk: cannot open output none/x: No such file or directory\n"},
  };
  for (const OpenCase& c : kCases) {
    Reset(c.files);
    Outcome got = Zelk(c.args);
    EXPECT_EQ(1, got.status) << Describe(c.args);
    EXPECT_EQ("", got.out) << Describe(c.args);
    EXPECT_EQ(c.err, got.err) << Describe(c.args);
    EXPECT_EQ(c.files, Files()) << Describe(c.args);
  }
  if (geteuid() != 0) {
    Reset({{"song.mid", Song()}, {"locked/", ""}});
    fs::permissions(work() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    Outcome got = Zelk({"song", "locked/x"});
    EXPECT_EQ("zelk: cannot open output locked/x.zlk: Permission denied\n", got.err);
    EXPECT_EQ(1, got.status);
    fs::permissions(work() / "locked", fs::perms::owner_all);
  }
}

struct SwitchCase {
  std::vector<std::string> args;
  int status;
  std::string out;  // "help": the help of the catalog
  std::string err;
  std::vector<std::string> written;  // scores the run adds
};

TEST_F(Edges, HelpVersionAndTheEndOfTheSwitches) {
  const std::string help = Zelk({"-?"}).out;
  ASSERT_EQ(0u, help.rfind(std::string(kBanner) + "usage: zelk [switches]", 0)) << help;
  const std::string version = std::string("zelk ") + ZELK_VERSION + "\n" + kBanner;
  const std::string badSwitch = " (zelk -? lists the switches)\n";
  const SwitchCase kCases[] = {
      {{"--help"}, 0, "help", "", {}},
      {{"-D", "--help", "-X"}, 0, "help", "", {}},
      {{"song", "--help"}, 0, "help", "", {}},
      {{"--version"}, 0, version, "", {}},
      {{"-X", "--version"}, 1, "", "zelk: invalid switch: -X" + badSwitch, {}},
      {{"--helpme"}, 1, "", "zelk: invalid switch: --helpme" + badSwitch, {}},
      {{"--Version"}, 1, "", "zelk: invalid switch: --Version" + badSwitch, {}},
      {{"--", "-"}, 1, "", "zelk: -: not a Standard MIDI File\n", {}},
      // After "--" every argument is a name: "-D" below is the input.
      {{"--", "-take2"}, 0, "", "", {"-take2.zlk"}},
      {{"-V", "--", "-take2", "--"}, 0, "", "input:  -take2.mid\noutput: --.zlk\n", {"--.zlk"}},
      {{"--", "--help"}, 1, "", "zelk: cannot open input --help.mid: No such file or directory\n", {}},
      {{"--", "-D"}, 1, "", "zelk: cannot open input -D.mid: No such file or directory\n", {}},
      {{"--"}, 1, "help", "", {}},
  };
  for (const SwitchCase& c : kCases) {
    Reset({{"-take2.mid", Song()}});
    Outcome got = Zelk(c.args);
    EXPECT_EQ(c.status, got.status) << Describe(c.args);
    EXPECT_EQ(c.out == "help" ? help : c.out, got.out) << Describe(c.args);
    EXPECT_EQ(c.err, got.err) << Describe(c.args);
    std::map<std::string, std::string> files = Files();
    EXPECT_EQ(c.written.size() + 1, files.size()) << Describe(c.args);
    for (const std::string& score : c.written) EXPECT_EQ(0u, files[score].rfind(kFirstLine, 0)) << score;
  }
  // The help and the version that cannot be written are a failure.
  if (fs::exists("/dev/full")) {
    for (const char* argument : {"--help", "--version"}) {
      std::string command = std::string(ZELK_BINARY) + " " + argument + " > /dev/full 2> /dev/null";
      EXPECT_EQ(1, WEXITSTATUS(std::system(command.c_str()))) << argument;
    }
  }
}

struct DirectoryCase {
  std::vector<std::string> args;
  std::string written;
  std::string err;  // with -V: the notices
};

// A score name that is a directory, or ends in a separator, receives the
// default score name inside it, as cp and mv do.
TEST_F(Edges, DirectoryAsScoreNameReceivesTheDefaultName) {
  const std::string sjisDir = "\x83\x5C";  // its second byte is the "\\" code, and no separator
  const DirectoryCase kCases[] = {
      {{"-V", "music/song.mid", "out/"}, "out/song.zlk", "input:  music/song.mid\noutput: out/song.zlk\n"},
      {{"-V", "music/song.mid", "out"}, "out/song.zlk", "input:  music/song.mid\noutput: out/song.zlk\n"},
      {{"-V", "music\\song", "out\\"}, "out/song.zlk", "input:  music/song.mid\noutput: out/song.zlk\n"},
      {{"-V", "music/song.mid", "out//"}, "out/song.zlk", "input:  music/song.mid\noutput: out/song.zlk\n"},
      {{"-V", "-Oout/", "music/song"}, "out/song.zlk", "input:  music/song.mid\noutput: out/song.zlk\n"},
      {{"-V", "-Oout", "music/song"}, "out/song.zlk", "input:  music/song.mid\noutput: out/song.zlk\n"},
      {{"-V", "music/song", "out/deeper/"}, "out/deeper/song.zlk",
       "input:  music/song.mid\noutput: out/deeper/song.zlk\n"},
      // The default score name of one name is itself a directory.
      {{"-V", "music/song", "song.zlk"}, "song.zlk/song.zlk", "input:  music/song.mid\noutput: song.zlk/song.zlk\n"},
      {{"-V", "music/song", sjisDir}, sjisDir + ".zlk", "input:  music/song.mid\noutput: " + sjisDir + ".zlk\n"},
  };
  for (const DirectoryCase& c : kCases) {
    Reset({{"music/song.mid", Song()}, {"out/deeper/", ""}, {"song.zlk/", ""}});
    Outcome got = Zelk(c.args);
    EXPECT_EQ(0, got.status) << Describe(c.args);
    EXPECT_EQ(c.err, got.err) << Describe(c.args);
    std::map<std::string, std::string> files = Files();
    EXPECT_EQ(6u, files.size()) << Describe(c.args);  // the five set up, and the score
    EXPECT_EQ(0u, files[c.written].rfind(kFirstLine, 0)) << Describe(c.args);
  }
  // A directory name that does not exist: the default name in it cannot be
  // opened, and nothing is created.
  Reset({{"music/song.mid", Song()}});
  Outcome got = Zelk({"music/song", "new/"});
  EXPECT_EQ(1, got.status);
  EXPECT_EQ("zelk: cannot open output new/song.zlk: No such file or directory\n", got.err);
  EXPECT_EQ(2u, Files().size());
}

struct StreamCase {
  std::vector<std::string> args;
  bool input;         // the song on standard input (else nothing)
  bool toOutput;      // the score on standard output (else in out.zlk)
  std::string err;
};

// "-" as the input reads standard input; "-" as the score name, -O-, and a
// standard input without a score name write standard output. The score keeps
// its CR LF there; notices and diagnostics stay on standard error.
TEST_F(Edges, StandardInputAndOutput) {
  Reset({{"song.mid", Song()}});
  ASSERT_EQ(0, Zelk({"song", "file"}).status);
  const std::string score = ReadFile(work() / "file.zlk");
  fs::copy_file(work() / "song.mid", scratch.path() / "stdin.mid");
  const StreamCase kCases[] = {
      {{"-", "out"}, true, false, ""},
      {{"song.mid", "-"}, false, true, ""},
      {{"-Oout.zlk", "-"}, true, false, ""},
      {{"-O-", "song"}, false, true, ""},
      {{"-"}, true, true, ""},
      {{"-", "-"}, true, true, ""},
      {{"-V", "-"}, true, true, "input:  -\noutput: -\n"},
      {{"-V", "song", "-"}, false, true, "input:  song.mid\noutput: -\n"},
      {{"--", "-", "-"}, true, true, ""},
  };
  for (const StreamCase& c : kCases) {
    Reset({{"song.mid", Song()}});
    binary::Invocation how;
    how.program = ZELK_BINARY;
    how.args = c.args;
    how.cwd = work().string();
    if (c.input) how.input = (scratch.path() / "stdin.mid").string();
    Outcome got = binary::Run(how);
    EXPECT_EQ(0, got.status) << Describe(c.args);
    EXPECT_EQ(c.err, got.err) << Describe(c.args);
    EXPECT_EQ(c.toOutput ? score : "", got.out) << Describe(c.args);
    std::map<std::string, std::string> want = {{"song.mid", Song()}};
    if (!c.toOutput) want["out.zlk"] = score;
    EXPECT_EQ(want, Files()) << Describe(c.args);
  }

  // Standard input that is no MIDI file, or one cut short: the diagnostic
  // names "-"; the partial score goes where the whole one would have gone.
  const std::string song = Song();
  WriteFile(scratch.path() / "text.mid", "not a song\n");
  WriteFile(scratch.path() / "cut.mid", song.substr(0, song.size() - 6));
  struct Failure {
    std::string input;
    std::string err;
    bool partial;
  };
  for (const Failure& f : {Failure{"text.mid", "zelk: -: not a Standard MIDI File\n", false},
                           Failure{"cut.mid", "zelk: -: unexpected end of file\n", true}}) {
    Reset({{"song.mid", Song()}});
    binary::Invocation how;
    how.program = ZELK_BINARY;
    how.args = {"-"};
    how.cwd = work().string();
    how.input = (scratch.path() / f.input).string();
    Outcome got = binary::Run(how);
    EXPECT_EQ(1, got.status) << f.input;
    EXPECT_EQ(f.err, got.err) << f.input;
    if (f.partial) EXPECT_EQ(0u, got.out.rfind(kFirstLine, 0)) << f.input;
    else EXPECT_EQ("", got.out) << f.input;
    EXPECT_EQ(1u, Files().size()) << f.input;
  }

  // A standard output that takes nothing is a failure to write.
  if (fs::exists("/dev/full")) {
    std::string command = "cd '" + work().string() + "' && '" + ZELK_BINARY + "' song - > /dev/full 2> err";
    EXPECT_EQ(1, WEXITSTATUS(std::system(command.c_str())));
    EXPECT_EQ("zelk: cannot write output -: No space left on device\n", ReadFile(work() / "err"));
  }
}

// Every corpus file through a pipe in and a pipe out gives the bytes of the
// file-to-file run, under several switch sets.
TEST(EdgesCorpus, PipesGiveTheBytesOfTheFileRun) {
  const fs::path corpus = ZELK_CORPUS_DIR;
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no MIDI corpus at " << corpus;
  binary::ScratchDir dir;
  int files = 0;
  for (const auto& entry : fs::directory_iterator(corpus)) {
    if (entry.path().extension() != ".mid") continue;
    ++files;
    for (const std::string switches : {"", "-D -W", "-V", "-M1 -$"}) {
      const std::string file = "'" + entry.path().string() + "'";
      const std::string zelk = std::string("'") + ZELK_BINARY + "' " + switches;
      binary::Invocation how;
      how.program = "/bin/sh";
      how.cwd = dir.path().string();
      how.args = {"-c", zelk + " " + file + " file.zlk 2> file.err; echo $? > file.status; cat " + file + " | " + zelk +
                            " - - 2> pipe.err | cat > pipe.zlk; " + zelk + " - - < " + file + " > redirected.zlk 2> /dev/null"};
      binary::Outcome got = binary::Run(how);
      ASSERT_EQ(0, got.status) << entry.path();
      const std::string what = entry.path().filename().string() + " " + switches;
      EXPECT_EQ("0\n", ReadFile(dir.path() / "file.status")) << what;
      const std::string score = ReadFile(dir.path() / "file.zlk");
      EXPECT_EQ(score, ReadFile(dir.path() / "pipe.zlk")) << what;
      EXPECT_EQ(score, ReadFile(dir.path() / "redirected.zlk")) << what;
      // -V names the streams "-" instead of the files.
      if (switches != "-V") EXPECT_EQ(ReadFile(dir.path() / "file.err"), ReadFile(dir.path() / "pipe.err")) << what;
      else EXPECT_EQ("input:  -\noutput: -\n", ReadFile(dir.path() / "pipe.err")) << what;
    }
  }
  EXPECT_GT(files, 0);
}

// A catalog written for the older arguments prints as it always did; one
// that uses the reason prints it, and a refusal's missing reason key gives
// its fallback as the reason.
TEST_F(Edges, CatalogTextsChooseWhatTheyPrint) {
  const fs::path bin = scratch.path() / "bin";
  fs::create_directories(bin);
  fs::create_symlink(ZELK_BINARY, bin / "zelk");
  struct Case {
    std::string catalog;
    std::vector<std::string> args;
    std::string err;
  };
  const Case kCases[] = {
      {"MSG_ZELK_C_ERR_FILEOPEN\n%s: cannot open file: %s\\n\n*--*\n", {"SONG"}, "zelk: cannot open file: SONG.mid\n"},
      {"MSG_ZELK_C_ERR_FILEOPEN\n%s: %s (%s)\\n\n*--*\n", {"SONG"}, "zelk: SONG.mid (No such file or directory)\n"},
      {"MSG_ZELK_C_ERR_FILEOPEN\n%s: %s (%s)\\n\n*--*\n", {"a.mid", "b.mid"},
       "zelk: b.mid (Message undefined (MSG_ZELK_C_OPENOUTFILE_ISMIDI) \n)\n"},
      {"MSG_ZELK_C_ERR_OUTFILEOPEN\nout %s\\n\n*--*\nMSG_ZELK_C_ERR_FILEOPEN\nany %s\\n\n*--*\n", {"SONG"}, "any zelk\n"},
      {"MSG_ZELK_C_ERR_OPTION\n%s: bad %s\\n\n*--*\n", {"-X"}, "zelk: bad -X\n"},
      // A catalog written for two arguments: the reason is left out.
      {"MSG_ZELK_C_ERR_FILEWRITE\n%s: cannot write file: %s\\n\n*--*\n", {"a", "/dev/full"},
       "zelk: cannot write file: /dev/full\n"},
      {"", {"SONG"}, "Message undefined (MSG_ZELK_C_ERR_FILEOPEN) \n"},
  };
  for (const Case& c : kCases) {
    Reset({{"a.mid", Song()}, {"b.mid", Song()}});
    WriteFile(bin / "zelk.dat", c.catalog);
    binary::Invocation how;
    how.program = (bin / "zelk").string();
    how.args = c.args;
    how.cwd = work().string();
    Outcome got = binary::Run(how);
    EXPECT_EQ(1, got.status) << c.catalog;
    EXPECT_EQ(c.err, got.err) << c.catalog;
  }
}

}  // namespace
