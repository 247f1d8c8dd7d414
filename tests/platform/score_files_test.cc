// The host side of a collection run: directory entries and their kinds, in
// the order of their names; directories made by many threads at once; a
// score that appears at its name only when whole.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>
#include <vector>

#include "platform/directory_walk.h"
#include "platform/host_paths.h"
#include "platform/score_files.h"
#include "support/binary.h"

namespace {

namespace fs = std::filesystem;

TEST(DirectoryWalk, EntriesSortedWithTheirKinds) {
  binary::ScratchDir scratch;
  const fs::path dir = scratch.path();
  binary::WriteFile(dir / "b.mid", "12345");
  binary::WriteFile(dir / "B.mid", "1");
  fs::create_directory(dir / "sub");
  fs::create_symlink("b.mid", dir / "link.mid");
  fs::create_symlink("sub", dir / "dirlink");
  fs::create_symlink(".", dir / "self");
  fs::create_symlink("missing", dir / "dangling");
  fs::create_symlink("loop", dir / "loop");
  ASSERT_EQ(0, mkfifo((dir / "pipe").c_str(), 0644));
  std::vector<DirectoryEntry> entries;
  ASSERT_FALSE(ListDirectory(dir.string(), entries).failed());
  struct Want {
    const char* name;
    EntryKind kind;
    uint64_t size;
    int error;
  };
  const Want kWant[] = {
      {"B.mid", EntryKind::kFile, 1, 0},           {"b.mid", EntryKind::kFile, 5, 0},
      {"dangling", EntryKind::kBroken, 0, ENOENT}, {"dirlink", EntryKind::kLinkToDirectory, 0, 0},
      {"link.mid", EntryKind::kFile, 5, 0},        {"loop", EntryKind::kBroken, 0, ELOOP},
      {"pipe", EntryKind::kOther, 0, 0},           {"self", EntryKind::kLinkToDirectory, 0, 0},
      {"sub", EntryKind::kDirectory, 0, 0},
  };
  ASSERT_EQ(std::size(kWant), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(kWant[i].name, entries[i].name);
    EXPECT_EQ(kWant[i].kind, entries[i].kind) << entries[i].name;
    EXPECT_EQ(kWant[i].size, entries[i].size) << entries[i].name;
    EXPECT_EQ(kWant[i].error, entries[i].error.value()) << entries[i].name;
  }
  EXPECT_EQ(ENOENT, ListDirectory((dir / "missing").string(), entries).value());
  EXPECT_EQ(ENOTDIR, ListDirectory((dir / "b.mid").string(), entries).value());
}

TEST(ScoreFiles, DirectoriesMadeByManyThreads) {
  binary::ScratchDir scratch;
  const std::string deep = (scratch.path() / "a/b//c/d/").string();
  std::vector<std::thread> threads;
  std::vector<int> made(8, 0);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back(
        [&, i] { made[static_cast<std::size_t>(i)] = MakeDirectories(deep + std::to_string(i % 2)).failed() ? 0 : 1; });
  for (std::thread& t : threads) t.join();
  for (int m : made) EXPECT_EQ(1, m);
  EXPECT_TRUE(fs::is_directory(scratch.path() / "a/b/c/d/0"));
  EXPECT_TRUE(fs::is_directory(scratch.path() / "a/b/c/d/1"));
  binary::WriteFile(scratch.path() / "file", "x");
  EXPECT_EQ(ENOTDIR, MakeDirectories((scratch.path() / "file/sub").string()).value());
}

TEST(ScoreFiles, AScoreAppearsOnlyWhenWhole) {
  binary::ScratchDir scratch;
  const fs::path path = scratch.path() / "song.zlk";
  binary::WriteFile(path, "old score");
  PendingScore score;
  ASSERT_FALSE(BeginScore(path.string(), score).failed());
  score.standing = IdentityOf(path.string());
  // On Linux the new score has no name while it is written; elsewhere a
  // temporary one beside it.
  std::size_t names = 0;
  for (const auto& entry : fs::directory_iterator(scratch.path())) {
    ++names;
    if (entry.path() != path) {
      EXPECT_EQ(".song.zlk.", entry.path().filename().string().substr(0, 10));
    }
  }
  EXPECT_EQ(score.unnamed ? 1u : 2u, names);
#ifdef __linux__
  EXPECT_TRUE(score.unnamed);
#endif
  std::fputs("new score", score.stream);
  std::fflush(score.stream);
  EXPECT_EQ("old score", binary::ReadFile(path));
  ASSERT_FALSE(CommitScore(score, /*durable=*/true).failed());
  EXPECT_EQ("new score", binary::ReadFile(path));

  ASSERT_FALSE(BeginScore(path.string(), score).failed());
  std::fputs("lost", score.stream);
  DiscardScore(score);
  EXPECT_EQ("new score", binary::ReadFile(path));
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(scratch.path())) files += entry.is_regular_file();
  EXPECT_EQ(1u, files);

  // Where nothing stands at its name, a score takes it at once (on Linux by
  // its link), with nothing left beside it.
  const fs::path first = scratch.path() / "first.zlk";
  ASSERT_FALSE(BeginScore(first.string(), score).failed());
  std::fputs("first score", score.stream);
  ASSERT_FALSE(CommitScore(score, /*durable=*/false).failed());
  EXPECT_EQ("first score", binary::ReadFile(first));
  EXPECT_EQ("new score", binary::ReadFile(path));
  files = 0;
  for (const auto& entry : fs::directory_iterator(scratch.path())) files += entry.is_regular_file();
  EXPECT_EQ(2u, files);

  EXPECT_EQ(ENOENT, BeginScore((scratch.path() / "missing/x.zlk").string(), score).value());
}

// A score replaces only the file that stood at its name when it began, and
// takes a name where nothing stood only while nothing stands there: a file
// that took the name meanwhile (this run's score under another spelling of
// the name, on a file system that folds case; another program's file) is
// kept, and the score fails with EEXIST, leaving nothing beside it. Both
// ways a score takes its name: its unnamed file's link, and, with a name
// of its own from the start (as on file systems without unnamed files),
// its rename.
TEST(ScoreFiles, AScoreNeverReplacesWhatTookItsNameMeanwhile) {
  binary::ScratchDir scratch;
  const fs::path path = scratch.path() / "song.zlk";
  struct Case {
    bool standing;  // a file stood at the name when the score began
    bool named;     // the score written under a temporary name
  };
  for (const Case c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
    const std::string what = std::string(c.standing ? "standing" : "free") + (c.named ? ", named" : ", unnamed");
    fs::remove(path);
    if (c.standing) binary::WriteFile(path, "old score");
    PendingScore score;
    ASSERT_FALSE(BeginScore(path.string(), score).failed()) << what;
    score.standing = IdentityOf(path.string());
    if (c.named && score.unnamed) {
      // The way of a file system without unnamed files: a name from the
      // start.
      std::fclose(score.stream);
      score.unnamed = false;
      score.temporaryPath = (scratch.path() / ".song.zlk.1-1.part").string();
      score.stream = std::fopen(score.temporaryPath.c_str(), "wb");
      ASSERT_NE(nullptr, score.stream);
    }
    std::fputs("new score", score.stream);
    // Meanwhile another file takes the name (or replaces the one there).
    const fs::path other = scratch.path() / "other";
    binary::WriteFile(other, "another file");
    fs::rename(other, path);
    EXPECT_EQ(EEXIST, CommitScore(score, /*durable=*/false).value()) << what;
    EXPECT_EQ("another file", binary::ReadFile(path)) << what;
    std::size_t names = 0;
    for (const auto& entry : fs::directory_iterator(scratch.path())) names += entry.path() != path;
    EXPECT_EQ(0u, names) << what;
  }
  // Nothing took it: the score takes the name, replacing the old one.
  binary::WriteFile(path, "old score");
  PendingScore score;
  ASSERT_FALSE(BeginScore(path.string(), score).failed());
  score.standing = IdentityOf(path.string());
  std::fputs("new score", score.stream);
  ASSERT_FALSE(CommitScore(score, /*durable=*/false).failed());
  EXPECT_EQ("new score", binary::ReadFile(path));
}

// Whether a directory takes names that differ in case alone for one: not
// here (the scratch directory's file system keeps case apart), asked of
// the nearest directory that exists, and the file made to ask is gone.
TEST(ScoreFiles, NamesFoldCaseAsksTheFileSystem) {
  binary::ScratchDir scratch;
  EXPECT_FALSE(NamesFoldCase(scratch.path().string()));
  EXPECT_FALSE(NamesFoldCase((scratch.path() / "not/yet").string()));
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

}  // namespace
