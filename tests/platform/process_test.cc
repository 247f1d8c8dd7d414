// The process: the processors of its affinity.

#include "platform/process.h"

#include <gtest/gtest.h>

#include <sched.h>

namespace {

TEST(Process, ProcessorsOfTheAffinity) {
  cpu_set_t all, one;
  ASSERT_EQ(0, sched_getaffinity(0, sizeof all, &all));
  EXPECT_EQ(static_cast<unsigned>(CPU_COUNT(&all)), UsableProcessors());
  CPU_ZERO(&one);
  // Takes the lowest processor already in the mask, since processor 0 itself may be outside it.
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  ASSERT_EQ(0, sched_setaffinity(0, sizeof one, &one));
  // A count kept from the first call would fail here; EXPECT lets a failure still reach the
  // restoring call below.
  EXPECT_EQ(1u, UsableProcessors());
  ASSERT_EQ(0, sched_setaffinity(0, sizeof all, &all));
}

}  // namespace
