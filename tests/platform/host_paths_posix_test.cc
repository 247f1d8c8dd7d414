
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/host_paths.h"
#include "support/binary.h"

namespace {

namespace fs = std::filesystem;

TEST(HostPath, MapsBackslashesToSlashes) {
  EXPECT_EQ("/usr/local/tarne/zelk.dat", HostPath("\\usr\\local\\tarne\\zelk.dat"));
  EXPECT_EQ("../SONG.V2.MID", HostPath("..\\SONG.V2.MID"));
  EXPECT_EQ("C:/MUSIC/SONG.mid", HostPath("C:\\MUSIC\\SONG.mid"));  // the drive stays as written
  EXPECT_EQ("a/b//c", HostPath("a/b\\\\c"));
  EXPECT_EQ("\xE3\x81\x82/x", HostPath("\xE3\x81\x82\\x"));
  // Not UTF-8, so read as Shift-JIS: the second byte 0x5C is no separator.
  EXPECT_EQ("C:/\x83\x5C/SONG", HostPath("C:\\\x83\x5C\\SONG"));
}

// One file by any of its names (a host path each): the one test of
// identity that the front end uses.
TEST(IdentityOf, ComparesFilesNotNames) {
  binary::ScratchDir dir;
  const fs::path a = dir.path() / "a.mid";
  binary::WriteFile(a, "x");
  binary::WriteFile(dir.path() / "b.mid", "x");
  fs::create_hard_link(a, dir.path() / "link.mid");
  const std::string base = dir.path().string();
  const FileIdentity identity = IdentityOf(a.string());
  EXPECT_TRUE(identity.known);
  EXPECT_EQ(identity, IdentityOf(HostPath(base + "\\link.mid")));
  EXPECT_EQ(identity, IdentityOf(base + "/.//a.mid"));
  EXPECT_NE(identity, IdentityOf(base + "/b.mid"));
  EXPECT_FALSE(IdentityOf(base + "/missing.zlk").known);
}

TEST(OwnExecutablePath, IsThisTestProgram) {
  std::string path = OwnExecutablePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ('/', path[0]);
  EXPECT_EQ("zelk_tests", fs::path(path).filename().string());
}

}  // namespace
