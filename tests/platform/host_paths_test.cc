// The separators of host paths, on every host: where the last separator
// is, what is left of a path without its final separators, a path's
// directory part. Windows takes "\\" for one too; POSIX hosts take it for
// a character of a name.

#include <gtest/gtest.h>

#include <string>

#include "platform/host_paths.h"

namespace {

constexpr std::size_t kNone = std::string::npos;

#ifdef _WIN32
constexpr bool kBackslashSeparates = true;
#else
constexpr bool kBackslashSeparates = false;
#endif

TEST(HostPaths, TheHostsSeparators) {
  EXPECT_TRUE(IsDirectorySeparator('/'));
  EXPECT_EQ(kBackslashSeparates, IsDirectorySeparator('\\'));
  EXPECT_TRUE(IsDirectorySeparator(kDirectorySeparator));
  for (char c : {':', '.', 'a', '\0'}) EXPECT_FALSE(IsDirectorySeparator(c)) << static_cast<int>(c);
}

TEST(HostPaths, LastSeparatorAndDirectoryPart) {
  struct Case {
    const char* path;
    std::size_t through;    // LastSeparator's bound
    std::size_t last;       // LastSeparator(path, through)
    std::size_t lastNon;    // LastNonSeparator(path)
    const char* directory;  // DirectoryPart(path)
  };
  const Case cases[] = {
      {"", kNone, kNone, kNone, ""},
      {"/", kNone, 0, kNone, "/"},
      {"///", kNone, 2, kNone, "///"},
      {"name", kNone, kNone, 3, ""},
      {"a/b/c", kNone, 3, 4, "a/b/"},
      {"a/b/c", 3, 3, 4, "a/b/"},
      {"a/b/c", 2, 1, 4, "a/b/"},
      {"a/b/c", 0, kNone, 4, "a/b/"},
      {"a/b/c", 99, 3, 4, "a/b/"},
      {"a//b//", kNone, 5, 3, "a//b//"},
      {"/top", kNone, 0, 3, "/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.last, LastSeparator(c.path, c.through)) << c.path << " through " << c.through;
    EXPECT_EQ(c.lastNon, LastNonSeparator(c.path)) << c.path;
    EXPECT_EQ(c.directory, DirectoryPart(c.path)) << c.path;
  }
  // A backslash: a separator on Windows, a character of a name elsewhere.
  EXPECT_EQ(kBackslashSeparates ? std::size_t{3} : std::size_t{1}, LastSeparator("a/b\\c"));
  EXPECT_EQ(kBackslashSeparates ? std::size_t{0} : std::size_t{2}, LastNonSeparator("a\\\\"));
  EXPECT_EQ(kBackslashSeparates ? "dir\\" : "", DirectoryPart("dir\\name"));
}

}  // namespace
