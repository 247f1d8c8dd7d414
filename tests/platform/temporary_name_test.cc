// The temporary name of a score: ".NAME.PROCESS-COUNT.part", or
// ".zelk.PROCESS-COUNT.part" where that would pass the 255 bytes a name may
// hold.

#include "platform/score_files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TemporaryName, TheScoresNameOrZelkWhereItWouldBeTooLong) {
  EXPECT_EQ(".song.zlk.4242-7.part", TemporaryName("song.zlk", 4242, 7));
  EXPECT_EQ("..0-0.part", TemporaryName("", 0, 0));
  // ".NAME" and ".4242-7.part" (12 bytes): 255 in all is the longest kept.
  const std::string longest(255 - 1 - 12, 'n');
  EXPECT_EQ("." + longest + ".4242-7.part", TemporaryName(longest, 4242, 7));
  EXPECT_EQ(".zelk.4242-7.part", TemporaryName(longest + "n", 4242, 7));
  EXPECT_EQ(".zelk.4294967295-4294967295.part", TemporaryName(std::string(250, 'x'), 4294967295ul, 4294967295u));
}

}  // namespace
