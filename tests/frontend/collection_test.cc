// Converting a collection through the real binary: a directory or --each
// names, every score the bytes of its one-file run, the diagnostics in the
// order of the inputs, the summary, the exit status, the score limit, an
// interrupt, the progress line on a terminal only, and --update.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frontend/collection.h"
#include "frontend/invocation.h"
#include "job/plan.h"
#include "support/binary.h"
#include "support/test.h"

namespace {

namespace fs = std::filesystem;
using binary::Outcome;
using binary::ReadFile;
using binary::WriteFile;

Bytes SongA() {
  return Smf::Format1(480)
      .Track(Join({D(0), MetaText(0x03, "A"), D(0), kEndOfTrack}))
      .Track({0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 64, 0x00, 0xFF, 0x2F, 0x00})
      .Build();
}

Bytes SongB() {
  return Smf::Format0(96)
      .Track({0x00, 0xC1, 5,  0x00, 0x91, 64, 90, 0x60, 0x81, 64,   0,   0x00,
              0x99, 36,   80, 0x30, 0x89, 36, 0,  0x00, 0xFF, 0x2F, 0x00})
      .Build();
}

// `notes` notes one after the other: a score of about 20 bytes a note.
Bytes LongSong(int notes) {
  Bytes events;
  for (int i = 0; i < notes; ++i) {
    Bytes note = Join(
        {D(0), {0x90, static_cast<uint8_t>(40 + i % 40), 100}, D(120), {0x80, static_cast<uint8_t>(40 + i % 40), 0}});
    events.insert(events.end(), note.begin(), note.end());
  }
  Bytes end = Join({D(0), kEndOfTrack});
  events.insert(events.end(), end.begin(), end.end());
  return Smf::Format1(480).Track(events).Build();
}

// At one tick per quarter a measure is 4 ticks, and 40,000 ticks of rest
// are 10,000 measure comments written in full: 4 bytes of input for about
// 190 KB of score, `items` times.
Bytes BlowUp(int items) {
  Bytes events;
  for (int i = 0; i < items; ++i) {
    Bytes item = Join({D(40000), {0xC0, 5}});
    events.insert(events.end(), item.begin(), item.end());
  }
  Bytes end = Join({D(0), kEndOfTrack});
  events.insert(events.end(), end.begin(), end.end());
  return Smf::Format1(1).Track(events).Build();
}

class Collection : public ::testing::Test {
 protected:
  void SetUp() override {
    work = scratch.path() / "work";
    fs::create_directories(work);
  }

  Outcome Zelk(const std::vector<std::string>& args) {
    binary::Invocation how;
    how.program = ZELK_BINARY;
    how.args = args;
    how.cwd = work.string();
    return binary::Run(how);
  }

  void Write(const std::string& name, const Bytes& bytes) {
    fs::create_directories((work / name).parent_path());
    WriteFile(work / name, AsText(bytes));
  }

  // The names a directory holds, files or not, "." and ".." left out.
  static std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The score of the one-file run of `input` (relative to the work
  // directory), written to a scratch file.
  std::string OneFileScore(const std::string& input, const std::vector<std::string>& switches = {}) {
    std::vector<std::string> args = switches;
    args.push_back(input);
    args.push_back((scratch.path() / "alone.zlk").string());
    fs::remove(scratch.path() / "alone.zlk");
    Zelk(args);
    return ReadFile(scratch.path() / "alone.zlk");
  }

  // Every file (not directory) under `dir`, relative to it, with its bytes.
  static std::map<std::string, std::string> Tree(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
      if (it->is_symlink() || !it->is_regular_file()) continue;
      files[fs::relative(it->path(), dir).string()] = ReadFile(it->path());
    }
    return files;
  }

  binary::ScratchDir scratch;
  fs::path work;
};

// A tree of every kind of entry, converted into a folder inside itself: the
// good files to the bytes of their one-file runs, the bad ones named in the
// order of their names, twice, with nothing lost the second time.
TEST_F(Collection, TreeMirroredIntoAFolderInsideIt) {
  Write("music/top.mid", SongA());
  Write("music/sub dir/deeper/nested.mid", SongB());
  Write("music/sub dir/LOUD.MIDI", SongA());
  Write("music/karaoke.kar", SongB());
  Write("music/\xC3\xBCnicode/\xE3\x81\x93\xE3\x81\x93.mid", SongA());
  Bytes damaged = SongB();
  damaged.resize(damaged.size() - 6);
  Write("music/damaged.mid", damaged);
  Write("music/text.mid", AsBytes("not music\n"));
  Write("music/notes.txt", SongA());  // not a MIDI name: left alone
  fs::create_symlink("top.mid", work / "music/link.mid");
  fs::create_symlink("nowhere.mid", work / "music/dangling.mid");
  fs::create_symlink(".", work / "music/loop");
  fs::create_symlink("..", work / "music/up");
  ASSERT_EQ(0, mkfifo((work / "music/pipe.mid").c_str(), 0644));
  const auto inputs = Tree(work / "music");

  const std::map<std::string, std::string> kScores = {
      {"damaged.zlk", "music/damaged.mid"},
      {"karaoke.zlk", "music/karaoke.kar"},
      {"link.zlk", "music/top.mid"},
      {"sub dir/LOUD.zlk", "music/sub dir/LOUD.MIDI"},
      {"sub dir/deeper/nested.zlk", "music/sub dir/deeper/nested.mid"},
      {"top.zlk", "music/top.mid"},
      {"\xC3\xBCnicode/\xE3\x81\x93\xE3\x81\x93.zlk", "music/\xC3\xBCnicode/\xE3\x81\x93\xE3\x81\x93.mid"},
  };
  std::map<std::string, std::string> want;
  for (const auto& [score, input] : kScores) want[score] = OneFileScore(input);
  const std::string wantErr =
      "zelk: music/damaged.mid: unexpected end of file\n"
      "zelk: cannot open input music/dangling.mid: No such file or directory\n"
      "zelk: cannot open input music/pipe.mid: not a regular file\n"
      "zelk: music/text.mid: not a Standard MIDI File\n"
      "zelk: 10 files: 6 converted, 4 failed\n";

  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    Outcome got = Zelk({"music", "music/scores"});
    EXPECT_EQ(1, got.status);
    // The second time the scores' own directory is there to be left out, and
    // that is said once.
    EXPECT_EQ((round == 2 ? "zelk: music/scores: left out of the walk: it is the output directory\n" : "") + wantErr,
              got.err);
    EXPECT_EQ("", got.out);
    EXPECT_EQ(want, Tree(work / "music/scores"));
    auto after = Tree(work / "music");
    for (auto it = after.begin(); it != after.end();)
      it = it->first.rfind("scores/", 0) == 0 ? after.erase(it) : std::next(it);
    EXPECT_EQ(inputs, after);
  }
}

// With --each every name is an input, a file or a directory; the scores go
// where one-file runs put them, or under -O. Two inputs with one score name
// and a score name that holds a MIDI file are refused, each on its own.
TEST_F(Collection, EachNameWhereItsOneFileRunPutsIt) {
  Write("a.mid", SongA());
  Write("b.mid", SongB());
  Write("dir/c.mid", SongA());
  Write("dir/c.rmi", SongB());  // the same score name as c.mid
  Write("d.zlk", SongA());      // a MIDI file where d.mid's score would go
  Write("d.mid", SongB());
  Bytes prefixed(128, 0);       // as some Macintosh tools leave one
  const Bytes song = SongB();
  prefixed.insert(prefixed.end(), song.begin(), song.end());
  Write("e.zlk", prefixed);
  Write("e.mid", SongA());
  const std::string a = OneFileScore("a.mid"), b = OneFileScore("b.mid"), c = OneFileScore("dir/c.mid");

  Bytes cut = SongA();
  cut.resize(cut.size() - 5);
  Write("other/cut.mid", cut);

  // Each name is shown as it is opened, in this host's form.
  Outcome got = Zelk({"--each", "a.mid", "b", "dir", "d.mid", "e", "-", "other\\cut", "nothere"});
  EXPECT_EQ(1, got.status);
  EXPECT_EQ(
      "zelk: cannot open output c.zlk: is the score of dir/c.mid; dir/c.rmi is not converted\n"
      "zelk: cannot open output d.zlk: is a MIDI file\n"
      "zelk: cannot open output e.zlk: is a MIDI file\n"
      "zelk: cannot open input -: not a regular file\n"
      "zelk: other/cut.mid: unexpected end of file\n"
      "zelk: cannot open input nothere.mid: No such file or directory\n"
      "zelk: 9 files: 3 converted, 6 failed\n",
      got.err);
  EXPECT_EQ(a, ReadFile(work / "a.zlk"));
  EXPECT_EQ(b, ReadFile(work / "b.zlk"));
  EXPECT_EQ(c, ReadFile(work / "c.zlk"));
  EXPECT_EQ(AsText(SongA()), ReadFile(work / "d.zlk"));
  EXPECT_EQ(AsText(prefixed), ReadFile(work / "e.zlk"));

  got = Zelk({"-Oout", "a.mid", "--each", "--fsync", "dir/c.mid", "b.mid"});
  EXPECT_EQ(0, got.status);
  EXPECT_EQ("zelk: 3 files: 3 converted, 0 failed\n", got.err);
  EXPECT_EQ((std::map<std::string, std::string>{{"a.zlk", a}, {"b.zlk", b}, {"c.zlk", c}}), Tree(work / "out"));
}

// Forty files, every other one failing, on eight threads: the diagnostics in
// the order of the names, the same in two runs.
TEST_F(Collection, DiagnosticsInTheOrderOfTheInputs) {
  std::string wantErr;
  for (int i = 0; i < 40; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%02d.mid", i);
    if (i % 2 == 0) {
      Write(std::string("in/") + name, LongSong(200 + 50 * (40 - i)));
    } else {
      Write(std::string("in/") + name, AsBytes("junk"));
      wantErr += std::string("zelk: in/") + name + ": not a Standard MIDI File\n";
    }
  }
  wantErr += "zelk: 40 files: 20 converted, 20 failed\n";
  for (int round = 0; round < 2; ++round) {
    Outcome got = Zelk({"-j", "8", "in", "out"});
    EXPECT_EQ(1, got.status);
    EXPECT_EQ(wantErr, got.err);
  }
}

// A file whose score would pass the limit, among good files: stopped, its
// partial score removed, the others converted. The one-file run takes the
// same switch and has no limit without it.
TEST_F(Collection, ScoreLimit) {
  Write("in/a.mid", SongA());
  Write("in/big.mid", BlowUp(20));  // about 3.8 MB of score
  Write("in/c.mid", SongB());
  Outcome got = Zelk({"--max-score", "1M", "in", "out"});
  EXPECT_EQ(1, got.status);
  EXPECT_EQ(
      "zelk: in/big.mid: score stopped at the limit of 1 MiB (--max-score)\n"
      "zelk: 3 files: 2 converted, 1 failed\n",
      got.err);
  auto scores = Tree(work / "out");
  EXPECT_EQ(
      (std::map<std::string, std::string>{{"a.zlk", OneFileScore("in/a.mid")}, {"c.zlk", OneFileScore("in/c.mid")}}),
      scores);

  got = Zelk({"--max-score=1024K", "in/big.mid", "big.zlk"});
  EXPECT_EQ(1, got.status);
  EXPECT_EQ("zelk: in/big.mid: score stopped at the limit of 1 MiB (--max-score)\n", got.err);
  EXPECT_FALSE(fs::exists(work / "big.zlk"));
  got = Zelk({"in/big.mid", "big.zlk"});
  EXPECT_EQ(0, got.status);
  EXPECT_GT(fs::file_size(work / "big.zlk"), 3000000u);
}

// The switches of a collection run, refused as every switch is.
TEST_F(Collection, SwitchValues) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string jobs = " (-j takes a number from 1 to 4,096)\n";
  const std::string size =
      " (--max-score takes a size: digits, then K, M, G or T for KiB, MiB, GiB or TiB, at most 16,777,215T; 0 for no "
      "limit)\n";
  const std::string other = " (zelk -? lists the switches)\n";
  const Case kCases[] = {
      {{"-j"}, "-j" + jobs},
      {{"-j0", "x"}, "-j0" + jobs},
      {{"-j", "x", "y"}, "-j x" + jobs},
      {{"--jobs=", "x"}, "--jobs=" + jobs},
      {{"--jobs", "5000", "x"}, "--jobs 5000" + jobs},
      {{"-j", "100000", "x"}, "-j 100000" + jobs},
      {{"--max-score", "1Q", "x"}, "--max-score 1Q" + size},
      {{"--max-score", "1X", "x"}, "--max-score 1X" + size},
      {{"--max-score", "99999999999T", "x"}, "--max-score 99999999999T" + size},
      {{"--max-score=-1", "x"}, "--max-score=-1" + size},
      {{"--max-score="}, "--max-score=" + size},
      {{"--max-score"}, "--max-score" + size},
      {{"--each-one", "x"}, "--each-one" + other},
  };
  for (const Case& c : kCases) {
    Outcome got = Zelk(c.args);
    EXPECT_EQ(1, got.status) << binary::Describe(c.args);
    EXPECT_EQ("zelk: invalid switch: " + c.err, got.err) << binary::Describe(c.args);
  }
  // Without --each a third name is refused, where it stands (a switch after
  // it is not read); -j and --max-score change nothing of a one-file run.
  Write("a.mid", SongA());
  EXPECT_EQ("zelk: too many file names: c\n", Zelk({"a.mid", "b", "c", "--each-not"}).err);
  const std::string alone = OneFileScore("a.mid");
  EXPECT_EQ(0, Zelk({"-j3", "--max-score", "1G", "a.mid", "x.zlk"}).status);
  EXPECT_EQ(alone, ReadFile(work / "x.zlk"));
}

// The modification time of `path`, and setting it, to the second.
int64_t Modified(const fs::path& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_mtime) : -1;
}

void SetModified(const fs::path& path, int64_t seconds) {
  const struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0)) << path;
}

// --update converts only the inputs whose score is missing or older than the
// input: after a changed input, a removed score, a score made newer and a
// score as old as its input, exactly the first two are converted. A file cut
// short and an input refused for another's score fail every time, and a
// score made with other switches counts as up to date.
TEST_F(Collection, UpdateConvertsOnlyWhatChanged) {
  Write("in/a.mid", SongA());
  Write("in/b.mid", SongB());
  Bytes cut = SongB();
  cut.resize(cut.size() - 6);
  Write("in/cut.mid", cut);
  Write("in/d.kar", SongB());
  Write("in/e.mid", LongSong(300));
  Write("in/g.mid", SongA());
  Write("in/g.rmi", SongB());  // the same score name as g.mid
  Write("in/sub/c.mid", LongSong(40));
  const std::string failures =
      "zelk: in/cut.mid: unexpected end of file\n"
      "zelk: cannot open output out/g.zlk: is the score of in/g.mid; in/g.rmi is not converted\n";
  Outcome got = Zelk({"-j", "4", "in", "out"});
  EXPECT_EQ(1, got.status);
  EXPECT_EQ(failures + "zelk: 8 files: 6 converted, 2 failed\n", got.err);
  // The part of the file cut short is dated before its input.
  EXPECT_LT(Modified(work / "out/cut.zlk"), Modified(work / "in/cut.mid"));

  // Every input an hour ago, every whole score ten seconds after it.
  const int64_t then = static_cast<int64_t>(std::time(nullptr)) - 3600;
  for (const auto& [name, bytes] : Tree(work / "in")) SetModified(work / "in" / name, then);
  for (const auto& [name, bytes] : Tree(work / "out"))
    if (name != "cut.zlk") SetModified(work / "out" / name, then + 10);
  got = Zelk({"--update", "in", "out"});
  EXPECT_EQ(1, got.status);
  EXPECT_EQ(failures + "zelk: 8 files: 0 converted, 2 failed, 6 up to date\n", got.err);
  for (const char* name : {"a.zlk", "b.zlk", "d.zlk", "e.zlk", "g.zlk", "sub/c.zlk"})
    EXPECT_EQ(then + 10, Modified(work / "out" / name)) << name;  // not written again

  Write("in/a.mid", LongSong(20));  // changed
  SetModified(work / "in/a.mid", then + 20);
  fs::remove(work / "out/b.zlk");                  // removed
  SetModified(work / "out/sub/c.zlk", then + 30);  // newer than before
  SetModified(work / "in/d.kar", then + 40);
  SetModified(work / "out/d.zlk", then + 40);  // as old as its input
  const auto before = Tree(work / "out");
  got = Zelk({"-j", "3", "--update", "in", "out"});
  EXPECT_EQ(1, got.status);
  EXPECT_EQ(failures + "zelk: 8 files: 2 converted, 2 failed, 4 up to date\n", got.err);
  std::map<std::string, std::string> want;
  for (const char* name : {"a", "b", "cut", "e", "g", "sub/c"})
    want[std::string(name) + ".zlk"] = OneFileScore("in/" + std::string(name) + ".mid");
  want["d.zlk"] = OneFileScore("in/d.kar");
  EXPECT_EQ(want, Tree(work / "out"));
  EXPECT_NE(before.at("a.zlk"), want.at("a.zlk"));
  // The scores up to date are left as they were.
  EXPECT_EQ(then + 40, Modified(work / "out/d.zlk"));
  EXPECT_EQ(then + 10, Modified(work / "out/e.zlk"));
  EXPECT_EQ(then + 10, Modified(work / "out/g.zlk"));
  EXPECT_EQ(then + 30, Modified(work / "out/sub/c.zlk"));

  // Nothing changed: nothing converted, whatever the switches.
  got = Zelk({"--update", "-D", "in", "out"});
  EXPECT_EQ(failures + "zelk: 8 files: 0 converted, 2 failed, 6 up to date\n", got.err);
  EXPECT_EQ(want, Tree(work / "out"));
}

// --update never takes the part of a score for the whole: not what a
// one-file run killed while it wrote left (cut at any byte), not the part
// that a one-file run ended by a fault left, and not a collection's part of
// a file cut short once its early date is lost (a file system that keeps no
// such date). Each is converted again, and a fault is reported again; a
// whole score, with the trace or without, stays as it is.
TEST_F(Collection, UpdateNeverTakesThePartOfAScoreForTheWhole) {
  Write("in/a.mid", SongA());
  Write("in/b.mid", SongB());
  Write("in/t.mid", SongA());
  Bytes cut = LongSong(40);
  cut.resize(cut.size() - 6);
  Write("in/cut.mid", cut);
  const std::string a = OneFileScore("in/a.mid"), b = OneFileScore("in/b.mid"), t = OneFileScore("in/t.mid", {"-$"});
  fs::create_directories(work / "out");
  ASSERT_EQ(1, Zelk({"in/cut.mid", "out/cut.zlk"}).status);
  const std::string part = ReadFile(work / "out/cut.zlk");
  ASSERT_FALSE(part.empty());
  WriteFile(work / "out/b.zlk", b);
  WriteFile(work / "out/t.zlk", t);
  const int64_t then = static_cast<int64_t>(std::time(nullptr)) - 3600;
  const std::string fault = "zelk: in/cut.mid: unexpected end of file\n";
  for (std::size_t left : {a.size() - 1, a.size() - 2, a.size() - 4, a.size() - 6, a.size() / 2, std::size_t{0}, a.size()}) {
    WriteFile(work / "out/a.zlk", a.substr(0, left));
    for (const auto& [name, bytes] : Tree(work / "in")) SetModified(work / "in" / name, then);
    for (const auto& [name, bytes] : Tree(work / "out")) SetModified(work / "out" / name, then + 10);
    const Outcome got = Zelk({"--update", "in", "out"});
    EXPECT_EQ(1, got.status) << left;
    if (left == a.size()) EXPECT_EQ(fault + "zelk: 4 files: 0 converted, 1 failed, 3 up to date\n", got.err);
    else EXPECT_EQ(fault + "zelk: 4 files: 1 converted, 1 failed, 2 up to date\n", got.err) << left;
    EXPECT_EQ(a, ReadFile(work / "out/a.zlk")) << left;
    EXPECT_EQ(part, ReadFile(work / "out/cut.zlk")) << left;
    EXPECT_EQ(then + 10, Modified(work / "out/b.zlk")) << left;
    EXPECT_EQ(then + 10, Modified(work / "out/t.zlk")) << left;
  }
}

// Memory that runs out (a limit on the address space, as ulimit -v or a
// container sets) ends only the file that wanted it, named: the run goes
// on, an existing score at a failed file's name keeps its bytes, the others
// are their one-file runs' bytes, nothing temporary is left, and the
// summary ends the run. A file larger than the memory (sparse, a TiB) is
// said to be so in the collection and in the one-file run alike.
TEST_F(Collection, OutOfMemoryEndsOnlyItsOwnFile) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers need more address space than this test leaves";
#endif
  const int kFiles = 12;
  for (int i = 0; i < kFiles; ++i) Write("in/s" + std::to_string(i) + ".mid", LongSong(200 + i));
  const std::string one = OneFileScore("in/s0.mid");
  fs::create_directories(work / "in/huge");
  { std::ofstream(work / "in/huge/h.mid"); }
  fs::resize_file(work / "in/huge/h.mid", uint64_t{1} << 40);
  std::map<std::string, std::string> want;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "s" + std::to_string(i);
    want[name + ".zlk"] = OneFileScore("in/" + name + ".mid");
  }
  const std::string old = "the score of an earlier run\r\n";
  const auto run = [&](const std::vector<std::string>& args, rlim_t space) {
    binary::Invocation how;
    how.program = ZELK_BINARY;
    how.args = args;
    how.cwd = work.string();
    how.addressSpace = space;
    return binary::Run(how);
  };
  const std::string huge = "zelk: in/huge/h.mid: out of memory in OpenInFile()\n";
  Outcome got = run({"in/huge/h.mid", "h.zlk"}, rlim_t{1} << 30);
  EXPECT_EQ(1, got.status);
  EXPECT_EQ(huge, got.err);
  EXPECT_FALSE(fs::exists(work / "h.zlk"));
  fs::create_directories(work / "old");
  WriteFile(work / "old/h.zlk", old);
  got = run({"in/huge", "old"}, rlim_t{1} << 30);
  EXPECT_EQ(huge + "zelk: 1 file: 0 converted, 1 failed\n", got.err);
  EXPECT_EQ(old, ReadFile(work / "old/h.zlk"));

  // A sweep of limits: where each one makes memory run out (the threads'
  // stacks, the context of a conversion, the input) differs, and is not
  // the same from one machine to the next.
  int failures = 0, runs = 0;
  for (rlim_t megabytes = 8; megabytes <= 72; ++megabytes, ++runs) {
    fs::remove_all(work / "out");
    fs::create_directories(work / "out");
    for (int i = 0; i < kFiles; i += 3) WriteFile(work / "out" / ("s" + std::to_string(i) + ".zlk"), old);
    got = run({"-j", "8", "in", "out"}, megabytes << 20);
    ASSERT_TRUE(got.status == 0 || got.status == 1) << megabytes << " MiB: " << got.err;
    std::size_t converted = 0, failed = 0;
    std::istringstream lines(got.err);
    std::string line, last;
    while (std::getline(lines, line)) {
      last = line;
      if (line.rfind("zelk: ", 0) == 0 && line.find(": out of memory in ") != std::string::npos) ++failed;
    }
    EXPECT_EQ(0u, last.rfind("zelk: 13 files: ", 0)) << megabytes << " MiB: " << got.err;
    for (const auto& [name, bytes] : Tree(work / "out")) {
      if (bytes == want[name]) ++converted;
      else EXPECT_EQ(old, bytes) << megabytes << " MiB: " << name;
    }
    for (const std::string& name : Names(work / "out")) EXPECT_EQ(std::string::npos, name.find(".part")) << name;
    const std::string summary = "zelk: 13 files: " + std::to_string(converted) + " converted, " +
                                std::to_string(13 - converted) + " failed";
    EXPECT_EQ(summary, last) << megabytes << " MiB";
    EXPECT_EQ(13 - converted, failed) << megabytes << " MiB: " << got.err;
    failures += static_cast<int>(failed);
  }
  EXPECT_GE(failures, runs);  // the huge file every time
}

// The limit that no switch gave is called the default one; a memory
// diagnostic names its file. A catalog without those keys gives the older
// texts: the limit's and the memory diagnostic's without the file.
TEST_F(Collection, DefaultLimitAndMemoryDiagnosticsSayWhatTheyAre) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  const bool limitSpace = false;
#else
  const bool limitSpace = true;
#endif
  Write("in/bomb.mid", BlowUp(400));  // about 76 MB of score
  fs::create_directories(work / "big");
  { std::ofstream(work / "big/h.mid"); }
  fs::resize_file(work / "big/h.mid", uint64_t{1} << 40);
  const fs::path bin = scratch.path() / "bin";
  fs::create_directories(bin);
  fs::create_symlink(ZELK_BINARY, bin / "zelk");
  const std::string own = ReadFile(fs::path(ZELK_BINARY).parent_path() / "zelk.dat");
  const std::string older =
      "MSG_ZELK_C_ERR_SCORELIMIT\n%s: %s: stopped at %s\\n\n*--*\n"
      "MSG_ZELK_C_ERR_MEMORY\n%s: no memory in %s\\n\n*--*\n";
  struct Case {
    bool own;  // the catalog that comes with the program, or the older one
    std::vector<std::string> args;
    bool space;  // needs a limit on the address space
    std::string first;  // the first line of standard error
  };
  const Case kCases[] = {
      {true, {"in", "out"}, false,
       "zelk: in/bomb.mid: score stopped at the default limit of 64 MiB (--max-score sets another)\n"},
      {false, {"in", "out"}, false, "zelk: in/bomb.mid: stopped at 64 MiB\n"},
      {true, {"big", "out"}, true, "zelk: big/h.mid: out of memory in OpenInFile()\n"},
      {false, {"big", "out"}, true, "zelk: no memory in OpenInFile()\n"},
  };
  for (const Case& c : kCases) {
    if (c.space && !limitSpace) continue;
    WriteFile(bin / "zelk.dat", c.own ? own : older);
    fs::remove_all(work / "out");
    binary::Invocation how;
    how.program = (bin / "zelk").string();
    how.args = c.args;
    how.cwd = work.string();
    if (c.space) how.addressSpace = rlim_t{1} << 30;
    const Outcome got = binary::Run(how);
    EXPECT_EQ(1, got.status) << c.first;
    EXPECT_EQ(c.first, got.err.substr(0, got.err.find('\n') + 1));
    EXPECT_TRUE(!fs::exists(work / "out") || Tree(work / "out").empty()) << c.first;
  }
}

// More jobs than the limit on open files lets have their files (-j 4096
// where the process may hold six, three of them the standard streams): the
// run takes as many at once as it can, and every file is converted.
TEST_F(Collection, NoMoreJobsAtOnceThanTheOpenFilesAllow) {
  for (int i = 0; i < 80; ++i) Write("in/s" + std::to_string(i) + ".mid", i % 2 == 0 ? LongSong(3000) : SongB());
  const std::string a = OneFileScore("in/s0.mid"), b = OneFileScore("in/s1.mid");
  binary::Invocation how;
  how.program = "/bin/sh";
  how.args = {"-c", "exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-; ulimit -n 6 && exec '" + std::string(ZELK_BINARY) +
                        "' -j 4096 in out"};
  how.cwd = work.string();
  const Outcome got = binary::Run(how);
  EXPECT_EQ(0, got.status);
  EXPECT_EQ("zelk: 80 files: 80 converted, 0 failed\n", got.err);
  const auto scores = Tree(work / "out");
  EXPECT_EQ(80u, scores.size());
  for (const auto& [name, bytes] : scores) EXPECT_EQ(std::stoi(name.substr(1)) % 2 == 0 ? a : b, bytes) << name;
}

// What stands at a score's name, or at an input's, as a one-file run
// would take it: one file named twice is converted once; a name that holds
// "\" (a name like any other here) has a score of its own; a symbolic link
// at a score's name is written through, the link kept; a score that
// replaces another keeps its owner, group and mode, even in a run as root.
TEST_F(Collection, NamesAsTheOneFileRunTakesThem) {
  Write("m/a.mid", SongA());
  Outcome got = Zelk({"--each", "m/a.mid", "m"});
  EXPECT_EQ(0, got.status);
  EXPECT_EQ("zelk: 1 file: 1 converted, 0 failed\n", got.err);
  EXPECT_EQ(OneFileScore("m/a.mid"), ReadFile(work / "a.zlk"));

  Write("in/a\\b.mid", SongA());
  Write("in/b.mid", SongB());
  fs::create_directories(work / "out");
  fs::create_directories(work / "kept");
  WriteFile(work / "kept/b.zlk", "an earlier score\r\n");
  fs::create_symlink("../kept/b.zlk", work / "out/b.zlk");
  got = Zelk({"in", "out"});
  EXPECT_EQ(0, got.status);
  EXPECT_EQ("zelk: 2 files: 2 converted, 0 failed\n", got.err);
  EXPECT_EQ(OneFileScore("m/a.mid"), ReadFile(work / "out/a\\b.zlk"));  // the same song
  EXPECT_TRUE(fs::is_symlink(work / "out/b.zlk"));
  EXPECT_EQ(OneFileScore("in/b.mid"), ReadFile(work / "kept/b.zlk"));
  EXPECT_EQ((std::vector<std::string>{"a\\b.zlk", "b.zlk"}), Names(work / "out"));

  if (geteuid() != 0) return;
  for (const char* score : {"out/a\\b.zlk", "kept/b.zlk"}) {
    ASSERT_EQ(0, chown((work / score).c_str(), 65534, 65534));
    ASSERT_EQ(0, chmod((work / score).c_str(), 0640));
  }
  got = Zelk({"in", "out"});
  EXPECT_EQ(0, got.status);
  for (const char* score : {"out/a\\b.zlk", "kept/b.zlk"}) {
    struct stat info;
    ASSERT_EQ(0, stat((work / score).c_str(), &info));
    EXPECT_EQ(65534u, info.st_uid) << score;
    EXPECT_EQ(65534u, info.st_gid) << score;
    EXPECT_EQ(0640u, info.st_mode & 07777) << score;
  }
}

// A FAT file system of 16 MB, mounted by fusefat for the test's life, where
// names that differ in case alone name one file, and where the two
// spellings of one name do not even give one identity. Not mounted (the
// test skips) where fusefat, mkfs.vfat or /dev/fuse is missing.
class FatFolder {
 public:
  explicit FatFolder(const fs::path& where) : image_(where / "fat.img"), mount_(where / "fat") {
    fs::create_directories(mount_);
    mounted_ = Shell("command -v fusefat && command -v mkfs.vfat && command -v fusermount && test -w /dev/fuse && "
                     "truncate -s 16M '" + image_.string() + "' && mkfs.vfat '" + image_.string() + "' && " +
                     MountCommand(false));
  }
  ~FatFolder() {
    if (mounted_) Shell("fusermount -u -z '" + mount_.string() + "'");
  }
  // Mounted again, read-only or not.
  bool Remount(bool readOnly) {
    mounted_ = Shell("fusermount -u '" + mount_.string() + "' && " + MountCommand(readOnly));
    return mounted_;
  }
  FatFolder(const FatFolder&) = delete;
  FatFolder& operator=(const FatFolder&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const fs::path& path() const { return mount_; }

 private:
  std::string MountCommand(bool readOnly) const {
    return "fusefat " + std::string(readOnly ? "-o ro " : "-o rw+ ") + "'" + image_.string() + "' '" + mount_.string() +
           "' && mountpoint -q '" + mount_.string() + "'";
  }
  bool Shell(const std::string& command) {
    binary::Invocation how;
    how.program = "/bin/sh";
    how.args = {"-c", command};
    how.env = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
    const Outcome got = binary::Run(how);
    why_ = got.out + got.err;
    return got.status == 0;
  }

  fs::path image_, mount_;
  bool mounted_ = false;
  std::string why_;
};

// On an output folder whose file system takes "a.zlk" and "A.zlk" for one
// name (FAT here, through fusefat), the scores of a.mid and A.MID would be
// one file: the later input is refused as one whose score another input
// has, in a walk and with --each, and the earlier one's score is whole. A
// one-file run's score named as its input in capitals is its input, and is
// refused before anything is written.
TEST_F(Collection, NamesThatAFoldingFileSystemTakesForOne) {
  FatFolder fat(scratch.path());
  if (!fat.mounted()) GTEST_SKIP() << "no FAT file system through fusefat here: " << fat.why();
  Write("in/A.MID", SongB());
  Write("in/a.mid", SongA());
  Write("in/b.mid", SongB());
  Write("a.mid", SongA());
  Write("A.MID", SongB());
  const std::string a = OneFileScore("in/a.mid"), b = OneFileScore("in/b.mid"), capitals = OneFileScore("in/A.MID");
  const std::string out = (fat.path() / "out").string(), each = (fat.path() / "each").string();
  Outcome got = Zelk({"-j", "4", "in", out});
  EXPECT_EQ(1, got.status);
  EXPECT_EQ("zelk: cannot open output " + out + "/a.zlk: is the score of in/A.MID; in/a.mid is not converted\n"
            "zelk: 3 files: 2 converted, 1 failed\n",
            got.err);
  EXPECT_EQ(capitals, ReadFile(fs::path(out) / "A.zlk"));
  EXPECT_EQ(b, ReadFile(fs::path(out) / "b.zlk"));
  EXPECT_EQ((std::vector<std::string>{"A.zlk", "b.zlk"}), Names(out));

  got = Zelk({"-O" + each, "--each", "a.mid", "A.MID"});
  EXPECT_EQ(1, got.status);
  EXPECT_EQ("zelk: cannot open output " + each + "/A.zlk: is the score of a.mid; A.MID is not converted\n"
            "zelk: 2 files: 1 converted, 1 failed\n",
            got.err);
  EXPECT_EQ(a, ReadFile(fs::path(each) / "a.zlk"));

  // The one-file run, its input on the folding file system.
  const std::string song = AsText(SongA());
  WriteFile(fat.path() / "junk.mid", song);
  got = Zelk({(fat.path() / "junk.mid").string(), (fat.path() / "JUNK.MID").string()});
  EXPECT_EQ(1, got.status);
  EXPECT_EQ("zelk: cannot open output " + (fat.path() / "JUNK.MID").string() + ": is a MIDI file\n", got.err);
  EXPECT_EQ(song, ReadFile(fat.path() / "junk.mid"));

  // Read-only, the file system is named as such by a collection as by the
  // one-file run.
  ASSERT_TRUE(fat.Remount(true)) << fat.why();
  const std::string score = (fat.path() / "each/a.zlk").string();
  got = Zelk({"a.mid", score});
  EXPECT_EQ("zelk: cannot open output " + score + ": Read-only file system\n", got.err);
  got = Zelk({"-O" + each, "--each", "a.mid"});
  EXPECT_EQ("zelk: cannot open output " + score + ": Read-only file system\nzelk: 1 file: 0 converted, 1 failed\n",
            got.err);
  EXPECT_EQ(a, ReadFile(score));
}

// A run started in the background: its standard error goes to a file.
// With `asNobody`, as the user nobody, for what root may do anyway.
// `fileSizeLimit`: the child's RLIMIT_FSIZE in bytes (0: as it is).
pid_t Start(const fs::path& cwd, const std::vector<std::string>& args, const fs::path& err, bool asNobody = false,
            rlim_t fileSizeLimit = 0) {
  std::vector<std::string> store = {ZELK_BINARY};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    FILE* e = std::fopen(err.c_str(), "w");
    if (e == nullptr || chdir(cwd.c_str()) != 0) _exit(126);
    dup2(fileno(e), 2);
    if (asNobody && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(125);
    if (fileSizeLimit != 0) {
      const rlimit limit{fileSizeLimit, fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(124);
    }
    alarm(binary::kTimeLimit);
    execv(ZELK_BINARY, argv.data());
    _exit(127);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// SIGINT or SIGTERM in the middle of a large collection: the run stops
// starting files, says how many it did not convert and ends with 130, and
// leaves only complete scores, no temporary file.
TEST_F(Collection, InterruptLeavesOnlyCompleteScores) {
  const Bytes song = LongSong(5000);
  for (int i = 0; i < 600; ++i) Write("in/s" + std::to_string(i) + ".mid", song);
  const std::string whole = OneFileScore("in/s0.mid");
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    fs::remove_all(work / "out");
    pid_t pid = Start(work, {"-j", "2", "in", "out"}, scratch.path() / "err");
    ASSERT_GT(pid, 0);
    // As soon as the first score is there.
    for (int wait = 0; wait < 20000 && !fs::exists(work / "out/s0.zlk"); ++wait)
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    kill(pid, signal);
    EXPECT_EQ(130, Wait(pid));
    const std::string err = ReadFile(scratch.path() / "err");
    EXPECT_NE(std::string::npos, err.find(" not converted (interrupted)\n")) << err;
    EXPECT_EQ(0u, err.rfind("zelk: 600 files: ", 0)) << err;
    auto scores = Tree(work / "out");
    EXPECT_LT(scores.size(), 600u);
    for (const auto& [name, bytes] : scores) {
      EXPECT_EQ(".zlk", fs::path(name).extension()) << name;
      EXPECT_TRUE(bytes == whole) << name;
    }
  }
}

// On a terminal the progress line is drawn and taken away again before the
// summary; in a pipe there is none (the other tests read standard error from
// a file).
// `zelk -j 1 in out` in `cwd` with a terminal (of `size`, or the default
// one) as its standard error: what the terminal received, and the status.
std::string RunOnTerminal(const fs::path& cwd, const winsize* size, int& status) {
  int master = -1;
  std::fflush(nullptr);
  pid_t pid = forkpty(&master, nullptr, nullptr, size);
  if (pid < 0) return std::string();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    alarm(binary::kTimeLimit);
    execl(ZELK_BINARY, ZELK_BINARY, "-j", "1", "in", "out", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  char buffer[4096];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) seen.append(buffer, static_cast<std::size_t>(n));
  close(master);
  status = Wait(pid);
  return seen;
}

TEST_F(Collection, ProgressLineOnATerminalOnly) {
  for (int i = 0; i < 20; ++i) Write("in/s" + std::to_string(i) + ".mid", LongSong(3000));
  int status = -1;
  const std::string seen = RunOnTerminal(work, nullptr, status);
  EXPECT_EQ(0, status);
  // The last drawing: all files, the bar full.
  EXPECT_NE(std::string::npos, seen.find("\r[")) << seen;
  EXPECT_NE(std::string::npos, seen.find("] 20/20 files  ")) << seen;
  EXPECT_NE(std::string::npos, seen.find(" files/s  0:00 left")) << seen;
  // Then the line is blanked out and the summary stands alone on its line.
  const std::size_t summary = seen.find("zelk: 20 files: 20 converted, 0 failed\r\n");
  ASSERT_NE(std::string::npos, summary) << seen;
  EXPECT_EQ('\r', seen[summary - 1]);
  EXPECT_EQ(' ', seen[summary - 2]);
  EXPECT_GT(seen.find('\n'), summary);

  Outcome piped = Zelk({"in", "out2"});
  EXPECT_EQ("zelk: 20 files: 20 converted, 0 failed\n", piped.err);
}

// Every corpus file through the collection run under four switch sets, on
// one thread and on eight: the bytes of its one-file run.
TEST_F(Collection, CorpusAsOneFileRunsOnOneAndEightThreads) {
  const fs::path corpus = ZELK_CORPUS_DIR;
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus of real MIDI files at " << corpus;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(corpus))
    if (entry.path().extension() == ".mid") names.push_back(entry.path().filename().string());
  ASSERT_FALSE(names.empty());
  for (const std::vector<std::string>& switches :
       std::vector<std::vector<std::string>>{{}, {"-D"}, {"-W", "-M1"}, {"-D", "-W", "-M0", "-V"}}) {
    std::map<std::string, std::string> want;
    for (const std::string& name : names)
      want[fs::path(name).replace_extension(".zlk").string()] = OneFileScore((corpus / name).string(), switches);
    for (const char* jobs : {"1", "8"}) {
      SCOPED_TRACE(binary::Describe(switches) + jobs);
      fs::remove_all(work / "out");
      std::vector<std::string> args = switches;
      args.insert(args.end(), {"-j", jobs, corpus.string(), "out"});
      Outcome got = Zelk(args);
      EXPECT_EQ(0, got.status) << got.err;
      EXPECT_TRUE(want == Tree(work / "out"));
    }
  }
}

// --- Faults.

// A run as the user nobody: standard error into `err`, the status back.
int ZelkAsNobody(const fs::path& cwd, const std::vector<std::string>& args, const fs::path& err) {
  return Wait(Start(cwd, args, err, /*asNobody=*/true));
}

// Every ancestor of `dir` searchable by others, and `dir` writable, so that
// nobody can work in it.
void OpenToOthers(const fs::path& dir) {
  for (fs::path p = dir; p != p.root_path(); p = p.parent_path())
    fs::permissions(p, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
  fs::permissions(dir, fs::perms::all, fs::perm_options::add);
}

// A one-file run stopped at its limit takes away only what it wrote: the
// regular file it made; never a device, a named pipe, or a link and what
// the link leads to (emptied, as opening it emptied it).
TEST_F(Collection, AStoppedScoreTakesAwayOnlyWhatItWrote) {
  Write("bomb.mid", BlowUp(20));
  const std::vector<std::string> limit = {"--max-score", "1K", "bomb.mid"};
  const std::string stopped = "zelk: bomb.mid: score stopped at the limit of 1 KiB (--max-score)\n";
  std::vector<std::string> args = limit;

  args.push_back("made.zlk");
  Outcome got = Zelk(args);
  EXPECT_EQ(1, got.status);
  EXPECT_EQ(stopped, got.err);
  EXPECT_FALSE(fs::exists(work / "made.zlk"));

  // A link to a file: the link stays, the file it leads to is empty.
  WriteFile(work / "precious.txt", "precious");
  fs::create_symlink("precious.txt", work / "x.zlk");
  args.back() = "x.zlk";
  got = Zelk(args);
  EXPECT_EQ(stopped, got.err);
  EXPECT_TRUE(fs::is_symlink(work / "x.zlk"));
  EXPECT_EQ("", ReadFile(work / "precious.txt"));

  // A named pipe, read by another process: still there afterwards.
  ASSERT_EQ(0, mkfifo((work / "pipe").c_str(), 0644));
  binary::Invocation how;
  how.program = "/bin/sh";
  how.args = {"-c", "{ cat pipe > /dev/null & } && '" + std::string(ZELK_BINARY) +
                        "' --max-score 1K bomb.mid pipe; status=$?; wait; exit $status"};
  how.cwd = work.string();
  got = binary::Run(how);
  EXPECT_EQ(1, got.status);
  EXPECT_EQ(stopped, got.err);
  EXPECT_TRUE(fs::is_fifo(work / "pipe"));

  // A device of its own (the null device's numbers), where root may make it.
  if (mknod((work / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    args.back() = "null";
    got = Zelk(args);
    EXPECT_EQ(stopped, got.err);
    EXPECT_TRUE(fs::is_character_file(work / "null"));
  }
}

// In a collection run a score name where a named pipe or a device stands is
// refused, never replaced; --each refuses a named pipe as the input at once
// (it would wait for a writer).
TEST_F(Collection, ScoreOrInputThatIsNoRegularFile) {
  Write("a.mid", SongA());
  Write("b.mid", SongB());
  ASSERT_EQ(0, mkfifo((work / "a.zlk").c_str(), 0644));
  ASSERT_EQ(0, mkfifo((work / "p.mid").c_str(), 0644));
  const bool device = mknod((work / "b.zlk").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  Outcome got = Zelk({"--each", "a.mid", "b.mid", "p"});
  EXPECT_EQ(1, got.status);
  EXPECT_EQ(std::string("zelk: cannot open output a.zlk: not a regular file\n") +
                (device ? "zelk: cannot open output b.zlk: not a regular file\n" : "") +
                "zelk: cannot open input p.mid: not a regular file\n"
                "zelk: 3 files: " +
                (device ? "0" : "1") + " converted, " + (device ? "3" : "2") + " failed\n",
            got.err);
  EXPECT_TRUE(fs::is_fifo(work / "a.zlk"));
  if (device) {
    EXPECT_TRUE(fs::is_character_file(work / "b.zlk"));
  }
}

// A score the user may not write is refused by the collection run as by the
// one-file run; a score that may be written keeps its permissions when it is
// replaced.
TEST_F(Collection, WriteProtectedScoreAndTheModeOfAScore) {
  Write("in/a.mid", SongA());
  Write("in/b.mid", SongB());
  Write("out/a.zlk", AsBytes("old a"));
  Write("out/b.zlk", AsBytes("old b"));
  fs::permissions(work / "out/a.zlk", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(work / "out/b.zlk", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  Outcome got = Zelk({"in", "out"});
  if (geteuid() != 0) {
    EXPECT_EQ("zelk: cannot open output out/a.zlk: Permission denied\nzelk: 2 files: 1 converted, 1 failed\n", got.err);
    EXPECT_EQ("old a", ReadFile(work / "out/a.zlk"));
  }
  EXPECT_EQ(OneFileScore("in/b.mid"), ReadFile(work / "out/b.zlk"));
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
            fs::status(work / "out/b.zlk").permissions());
  if (geteuid() != 0) return;
  // Root may write any file; nobody sees what a user sees.
  WriteFile(work / "out/a.zlk", "old a");
  fs::permissions(work / "out/a.zlk", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(work / "out/b.zlk", fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec &
                                          ~fs::perms::others_exec);
  OpenToOthers(work);
  OpenToOthers(work / "out");
  fs::permissions(work / "in", fs::perms::all, fs::perm_options::add);
  EXPECT_EQ(1, ZelkAsNobody(work, {"in", "out"}, scratch.path() / "err"));
  EXPECT_EQ("zelk: cannot open output out/a.zlk: Permission denied\nzelk: 2 files: 1 converted, 1 failed\n",
            ReadFile(scratch.path() / "err"));
  EXPECT_EQ("old a", ReadFile(work / "out/a.zlk"));
  EXPECT_EQ(1, ZelkAsNobody(work, {"in/a.mid", "out/a.zlk"}, scratch.path() / "err"));
  EXPECT_EQ("zelk: cannot open output out/a.zlk: Permission denied\n", ReadFile(scratch.path() / "err"));

  // A score the user may write in a folder the user may not: written in
  // place, as the one-file run writes it, in both runs.
  const fs::perms rw = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write |
                       fs::perms::others_read | fs::perms::others_write;
  const fs::perms rx = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                       fs::perms::others_exec;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-Olocked", "--each", "in/b.mid"}, std::vector<std::string>{"in/b.mid", "locked/b.zlk"}}) {
    fs::create_directories(work / "locked");
    fs::permissions(work / "locked", fs::perms::all);
    WriteFile(work / "locked/b.zlk", "old b");
    fs::permissions(work / "locked/b.zlk", rw);
    fs::permissions(work / "locked", rx);
    EXPECT_EQ(0, ZelkAsNobody(work, args, scratch.path() / "err")) << ReadFile(scratch.path() / "err");
    EXPECT_EQ(OneFileScore("in/b.mid"), ReadFile(work / "locked/b.zlk")) << args[0];
    EXPECT_EQ((std::vector<std::string>{"b.zlk"}), Names(work / "locked")) << args[0];
  }
}

// A file cut short whose last piece of score crosses the limit: the limit
// wins, in both runs, and no part of the score is left.
TEST_F(Collection, TheLimitWinsOverTheEndOfACutFile) {
  Bytes cut = BlowUp(20);
  cut.resize(cut.size() - 3);  // inside the end-of-track event
  Write("in/cut.mid", cut);
  Outcome got = Zelk({"--max-score", "800K", "in", "out"});
  EXPECT_EQ(1, got.status);
  EXPECT_EQ("zelk: in/cut.mid: score stopped at the limit of 800 KiB (--max-score)\nzelk: 1 file: 0 converted, 1 failed\n",
            got.err);
  EXPECT_TRUE(Names(work / "out").empty());
  got = Zelk({"--max-score", "800K", "in/cut.mid", "cut.zlk"});
  EXPECT_EQ("zelk: in/cut.mid: score stopped at the limit of 800 KiB (--max-score)\n", got.err);
  EXPECT_FALSE(fs::exists(work / "cut.zlk"));
}

// A directory the walk cannot enter, and one too deep for a path: each is
// named with the system's reason and counted failed.
TEST_F(Collection, SubtreesTheWalkCannotEnterAreNamed) {
  Write("in/a.mid", SongA());
  Write("in/locked/b.mid", SongB());
  Write("in/locked/inner/c.mid", SongB());
  // Deeper than a path may be: made one level at a time from inside.
  {
    const int top = open((work / "in").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(top, 0);
    int at = top;
    const std::string level(200, 'd');
    for (int depth = 0; depth < 25; ++depth) {
      ASSERT_EQ(0, mkdirat(at, level.c_str(), 0755));
      const int next = openat(at, level.c_str(), O_RDONLY | O_DIRECTORY);
      if (at != top) close(at);
      at = next;
      ASSERT_GE(at, 0);
    }
    const int song = openat(at, "deep.mid", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(song, 0);
    const std::string bytes = AsText(SongA());
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), write(song, bytes.data(), bytes.size()));
    close(song);
    close(at);
    close(top);
  }
  // The deepest directory the walk can name; the one below it is too long.
  std::string reachable = "in";
  while (reachable.size() + 201 + (work.string().size() + 1) < PATH_MAX) reachable += "/" + std::string(200, 'd');
  fs::permissions(work / "in/locked", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  std::string err;
  int status = -1;
  if (geteuid() == 0) {
    OpenToOthers(work);
    fs::permissions(work / "in", fs::perms::all, fs::perm_options::add);
    status = ZelkAsNobody(work, {fs::absolute(work / "in").string(), "out"}, scratch.path() / "err");
    err = ReadFile(scratch.path() / "err");
  } else {
    Outcome got = Zelk({fs::absolute(work / "in").string(), "out"});
    status = got.status;
    err = got.err;
  }
  fs::permissions(work / "in/locked", fs::perms::owner_all, fs::perm_options::add);
  EXPECT_EQ(1, status);
  const std::string root = fs::absolute(work / "in").string();
  EXPECT_NE(std::string::npos, err.find("zelk: cannot open input " + root + "/locked/inner: Permission denied\n"))
      << err;
  EXPECT_NE(std::string::npos, err.find("zelk: cannot open input " + root + "/locked/b.mid: Permission denied\n"))
      << err;
  EXPECT_NE(std::string::npos, err.find(": File name too long\n")) << err;
  EXPECT_NE(std::string::npos, err.find(" files: 1 converted, 3 failed\n")) << err;
}

// Names as long as a name may be: the temporary file beside the score never
// makes the name too long.
TEST_F(Collection, ScoreNamesNearTheLongestAName) {
  std::vector<std::string> want;
  for (std::size_t length : {240u, 245u, 251u}) {
    const std::string base(length, 'n');
    Write("in/" + base + ".mid", SongA());
    want.push_back(base + ".zlk");
  }
  Outcome got = Zelk({"in", "out"});
  EXPECT_EQ(0, got.status) << got.err;
  EXPECT_EQ("zelk: 3 files: 3 converted, 0 failed\n", got.err);
  EXPECT_EQ(want, Names(work / "out"));
}

// A name that holds a newline or an escape cannot forge a line of its own.
TEST_F(Collection, ControlCharactersInNamesAreEscaped) {
  Write("in/x\nzelk: 1 file: 1 converted, 0 failed\n\x1b[2K.mid", AsBytes("not music"));
  Outcome got = Zelk({"in", "out"});
  EXPECT_EQ(
      "zelk: in/x\\nzelk: 1 file: 1 converted, 0 failed\\n\\x1b[2K.mid: not a Standard MIDI File\n"
      "zelk: 1 file: 0 converted, 1 failed\n",
      got.err);
  got = Zelk({"in/x\nzelk: 1 file: 1 converted, 0 failed\n\x1b[2K.mid"});
  EXPECT_EQ("zelk: in/x\\nzelk: 1 file: 1 converted, 0 failed\\n\\x1b[2K.mid: not a Standard MIDI File\n", got.err);

  // The C1 controls of UTF-8 too (U+009B a terminal takes for ESC [, U+0085
  // for a new line), while other characters beyond ASCII stay as they are;
  // and the program's own name, which begins every line.
  Write("c\xc2\x9b" "2K\xc2\x85\xc3\xa9.mid", AsBytes("not music"));
  const std::string shown = "c\\xc2\\x9b2K\\xc2\\x85\xc3\xa9.mid: not a Standard MIDI File\n";
  got = Zelk({"c\xc2\x9b" "2K\xc2\x85\xc3\xa9.mid"});
  EXPECT_EQ("zelk: " + shown, got.err);
  fs::create_symlink(ZELK_BINARY, work / "ze\x1b[2Klk");
  fs::copy_file(fs::path(ZELK_BINARY).parent_path() / "zelk.dat", work / "zelk.dat");
  binary::Invocation how;
  how.program = (work / "ze\x1b[2Klk").string();
  how.args = {"c\xc2\x9b" "2K\xc2\x85\xc3\xa9.mid"};
  how.cwd = work.string();
  got = binary::Run(how);
  EXPECT_EQ("ze\\x1b[2Klk: " + shown, got.err);
}

// A signal that ends the run in its middle: INT twice in a row, HUP, PIPE
// (standard error read by a program that went away) or KILL. What is left
// is only complete scores, never a temporary file (where the file system
// can have unnamed files); the first signal of each kind ends with the
// summary where standard error can still take it.
TEST_F(Collection, SignalsLeaveNoTemporaryFile) {
  const Bytes song = LongSong(20000);
  for (int i = 0; i < 200; ++i) Write("in/s" + std::to_string(i) + ".mid", song);
  const std::string whole = OneFileScore("in/s0.mid");
  struct Case {
    std::vector<int> signals;
    int status;  // -1: killed; -2: either (a run that stops at once may end before a second signal)
  };
  for (const Case& c : {Case{{SIGHUP}, 130}, Case{{SIGPIPE}, 130}, Case{{SIGINT, SIGINT}, -2}, Case{{SIGKILL}, -1}}) {
    SCOPED_TRACE(c.signals[0]);
    fs::remove_all(work / "out");
    pid_t pid = Start(work, {"-j", "4", "in", "out"}, scratch.path() / "err");
    ASSERT_GT(pid, 0);
    for (int wait = 0; wait < 20000 && !fs::exists(work / "out/s0.zlk"); ++wait)
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    for (int signal : c.signals) {
      kill(pid, signal);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a second one of a kind after the first is seen
    }
    const int status = Wait(pid);
    if (c.status != -2) {
      EXPECT_EQ(c.status, status);
    }
    if (c.status == 130) {
      const std::string err = ReadFile(scratch.path() / "err");
      EXPECT_NE(std::string::npos, err.find(" not converted (interrupted)\n")) << err;
    }
    for (const std::string& name : Names(work / "out")) {
      EXPECT_EQ(".zlk", fs::path(name).extension()) << name;
      EXPECT_TRUE(ReadFile(work / "out" / name) == whole) << name;
    }
  }
}

// A score that reaches the file-size limit of the process (ulimit -f): the
// write fails instead of SIGXFSZ ending the run, that one score fails with
// its reason and leaves nothing, and every other file is converted.
TEST_F(Collection, FileSizeLimitFailsOnlyTheScoreThatReachesIt) {
  Write("in/big.mid", LongSong(20000));
  for (int i = 0; i < 6; ++i) Write("in/s" + std::to_string(i) + ".mid", SongA());
  const std::string big = OneFileScore("in/big.mid");
  const std::string small = OneFileScore("in/s0.mid");
  ASSERT_GT(big.size(), 4 * small.size());
  const pid_t pid = Start(work, {"-j", "3", "in", "out"}, scratch.path() / "err", false, big.size() / 2);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(1, Wait(pid));
  const std::string err = ReadFile(scratch.path() / "err");
  EXPECT_EQ("zelk: cannot write output out/big.zlk: File too large\n"
            "zelk: 7 files: 6 converted, 1 failed\n",
            err);
  std::vector<std::string> want;
  for (int i = 0; i < 6; ++i) want.push_back("s" + std::to_string(i) + ".zlk");
  EXPECT_EQ(want, Names(work / "out"));
  for (const std::string& name : want) EXPECT_TRUE(ReadFile(work / "out" / name) == small) << name;

  // The one-file run fails the same way, never killed by the signal: the
  // score keeps what fitted.
  const pid_t one = Start(work, {"in/big.mid", "big.zlk"}, scratch.path() / "err", false, big.size() / 2);
  ASSERT_GT(one, 0);
  EXPECT_EQ(1, Wait(one));
  EXPECT_EQ("zelk: cannot write output big.zlk: File too large\n", ReadFile(scratch.path() / "err"));
  const std::string part = ReadFile(work / "big.zlk");
  EXPECT_FALSE(part.empty());
  EXPECT_EQ(0u, big.rfind(part, 0));
}

// Inputs that change between the walk and their turn, in this process so
// that the change falls exactly there: a file that became a folder is
// refused as the walk refuses one; a file cut short is read as it is then,
// and its score is what the one-file run of the cut file writes. The other
// files are converted, and no temporary file is left.
TEST_F(Collection, InputsThatChangeAfterTheWalk) {
  const Bytes longSong = LongSong(3000);
  const Bytes cut(longSong.begin(), longSong.begin() + static_cast<std::ptrdiff_t>(longSong.size() / 2));
  Write("in/a.mid", SongA());
  Write("in/b.mid", SongA());
  Write("in/c.mid", longSong);
  Write("in/d.mid", SongB());
  Write("cut.mid", cut);
  const std::string a = OneFileScore("in/a.mid");
  const std::string d = OneFileScore("in/d.mid");
  const std::string cutScore = OneFileScore("cut.mid");
  ASSERT_FALSE(cutScore.empty());

  const zelk::Catalog catalog = zelk::Catalog::Load(ZELK_SOURCE_DIR "/zelk.dat");
  const std::string in = fs::absolute(work / "in").string();
  const std::string out = fs::absolute(work / "out").string();
  std::vector<std::string> store = {"zelk", "-j", "2", in, out};
  std::vector<char*> argv;
  for (std::string& arg : store) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const ParsedCommandLine parsed = ParseCommandLine(static_cast<int>(store.size()), argv.data(), Home{}, catalog);
  ASSERT_EQ(EarlyEnd::Kind::kNone, parsed.end.kind);
  const Plan plan = MakePlan(parsed.invocation.request, catalog);
  ASSERT_TRUE(plan.collection);
  ASSERT_EQ(4u, plan.items.size());

  fs::remove(work / "in/b.mid");
  fs::create_directory(work / "in/b.mid");
  Write("in/c.mid", cut);

  testing::internal::CaptureStderr();
  const int status = RunCollection(plan, parsed.invocation, catalog);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(1, status);
  EXPECT_EQ("zelk: cannot open input " + in + "/b.mid: not a regular file\n" +
                "zelk: " + in + "/c.mid: unexpected end of file\n"
                "zelk: 4 files: 2 converted, 2 failed\n",
            err);
  EXPECT_EQ((std::vector<std::string>{"a.zlk", "c.zlk", "d.zlk"}), Names(work / "out"));
  EXPECT_TRUE(ReadFile(work / "out/a.zlk") == a);
  EXPECT_TRUE(ReadFile(work / "out/c.zlk") == cutScore);
  EXPECT_TRUE(ReadFile(work / "out/d.zlk") == d);
}

// The progress line under a terminal of 40, 60, 80 and 200 columns: never
// wider than the terminal less one column, whole facts only.
TEST_F(Collection, ProgressLineFitsTheTerminal) {
  for (int i = 0; i < 30; ++i) Write("in/s" + std::to_string(i) + ".mid", LongSong(3000));
  for (int columns : {40, 60, 80, 200}) {
    SCOPED_TRACE(columns);
    fs::remove_all(work / "out");
    winsize size{};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    int status = -1;
    const std::string seen = RunOnTerminal(work, &size, status);
    EXPECT_EQ(0, status);
    std::size_t drawings = 0;
    for (std::size_t at = seen.find('\r'); at != std::string::npos; at = seen.find('\r', at + 1)) {
      const std::size_t end = seen.find_first_of("\r\n", at + 1);
      std::string line = seen.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
      // A line shorter than the one before is followed by blanks over the rest.
      while (!line.empty() && line.back() == ' ') line.pop_back();
      if (line.find(" files") == std::string::npos || line.rfind("zelk: ", 0) == 0) continue;
      ++drawings;
      EXPECT_LT(line.size(), static_cast<std::size_t>(columns)) << line;
      EXPECT_NE(std::string::npos, line.find("/30 files")) << line;
      // A fact cut would leave a line that ends in neither of these.
      EXPECT_TRUE(line.ends_with(" files") || line.ends_with(" left") || line.ends_with("files/s")) << line;
    }
    EXPECT_GT(drawings, 0u) << seen;
  }
}

// One name through the one-file run and through --each (and a folder):
// the same diagnostics, hints and refusals, the same scores.
TEST_F(Collection, OneNameGivesTheSameWordsInBothRuns) {
  Write("song.mid", SongA());
  Write("bossa", SongB());
  Write("SHOUT.MID", SongA());
  Write("long.midi", SongB());
  Write("text.mid", AsBytes("not music\n"));
  Bytes cut = SongB();
  cut.resize(cut.size() - 5);
  Write("cut.mid", cut);
  struct Case {
    std::string name;
    std::string err;  // "" when it converts
  };
  const Case kCases[] = {
      {"song", ""},
      {"bossa.", ""},
      {"bossa",
       "zelk: cannot open input bossa.mid: No such file or directory (the file bossa has no extension: name it bossa. "
       "to convert it)\n"},
      {"SHOUT", "zelk: cannot open input SHOUT.mid: No such file or directory (the file SHOUT.MID is there: name it so "
                "to convert it)\n"},
      {"long.mid", "zelk: cannot open input long.mid: No such file or directory (the file long.midi is there: name it "
                   "so to convert it)\n"},
      {"nothere", "zelk: cannot open input nothere.mid: No such file or directory\n"},
      {"text", "zelk: text.mid: not a Standard MIDI File\n"},
      {"cut", "zelk: cut.mid: unexpected end of file\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(work / "one");
    fs::remove_all(work / "each");
    fs::create_directories(work / "one");
    Outcome one = Zelk({c.name, "one/"});
    Outcome each = Zelk({"--each", "-Oeach", c.name});
    EXPECT_EQ(c.err, one.err);
    EXPECT_EQ(c.err + "zelk: 1 file: " + (c.err.empty() ? "1 converted, 0 failed\n" : "0 converted, 1 failed\n"),
              each.err);
    EXPECT_EQ(c.err.empty() ? 0 : 1, one.status);
    EXPECT_EQ(one.status, each.status);
    const auto eachScores = fs::exists(work / "each") ? Tree(work / "each") : std::map<std::string, std::string>{};
    EXPECT_EQ(Tree(work / "one"), eachScores);
  }
  // A folder gives a file's diagnostic as the one-file run gives it.
  fs::create_directories(work / "dir");
  fs::copy_file(work / "cut.mid", work / "dir/cut.mid");
  EXPECT_EQ("zelk: dir/cut.mid: unexpected end of file\nzelk: 1 file: 0 converted, 1 failed\n",
            Zelk({"dir", "out"}).err);
  EXPECT_EQ("zelk: dir/cut.mid: unexpected end of file\n", Zelk({"dir/cut.mid", "x.zlk"}).err);
  // A read error is said as one.
  EXPECT_EQ("zelk: cannot read input /proc/self/mem: Input/output error\n", Zelk({"/proc/self/mem.", "mem.zlk"}).err);
  // So is a file that says less than it holds and never ends, read no
  // further than a bound, whatever the memory.
  EXPECT_EQ("zelk: cannot read input /proc/self/pagemap: File too large\n",
            Zelk({"/proc/self/pagemap.", "map.zlk"}).err);
}

}  // namespace
