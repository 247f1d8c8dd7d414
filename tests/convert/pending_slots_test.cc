// The scheduler writes the slots of its pending list in order; a slot is
// pending by its start tick alone. These are the cases where the two could
// part: starts that have wrapped below zero, and slots filled and freed
// many times over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test.h"

namespace {

// Nine delta times of 2^28 - 1 carry the time past 2^31: the notes that
// follow start (and end) at negative ticks, so their slots count as free and
// nothing of them is written; only the time passes. A time signature of 0/4
// keeps bar lines out of it.
TEST(PendingSlots, StartsBelowZeroAreFreeSlots) {
  Bytes events = Join({D(0), {0xC0, 1}, D(0), {0xFF, 0x58, 4, 0, 2, 24, 8}});
  for (int i = 0; i < 9; ++i) events = Join({events, D(0x0FFFFFFF), {0xB0, 7, 100}});
  events = Join({events, D(10), {0x90, 60, 100}, D(5), {0x90, 62, 90}, D(20), {0x80, 60, 64}, D(0), {0x80, 62, 64},
                 D(30), {0x90, 64, 80}, D(40), {0x80, 64, 70}, D(0), kEndOfTrack});
  LineList want = {"1\t@Z  1", "1\t@  1", "1\t@{BEAT:0/4,24,8}"};
  for (int i = 0; i < 9; ++i) {
    want.push_back("1\tR268435455");
    want.push_back("1\tV100");
  }
  for (const char* line : {"1\tR10", "1\tR55", "1\tR40", "1\t@E"}) want.push_back(line);
  EXPECT_EQ(Body(events), want);
}

// Every key struck and released in turn, then all 128 held together and
// flushed by controllers while held: each slot is filled and freed again
// and again, in both halves of the table.
TEST(PendingSlots, EveryKeyFilledAndFreedRepeatedly) {
  Bytes events;
  LineList want = {"1\t@Z  1"};
  for (int key = 0; key < 128; ++key) events = Join({events, D(0), {0x90, static_cast<uint8_t>(key), 100}, D(10),
                                                     {0x80, static_cast<uint8_t>(key), 64}});
  for (int key = 0; key < 128; ++key) events = Join({events, D(0), {0x90, static_cast<uint8_t>(key), 1}});
  events = Join({events, D(5), {0xB0, 7, 1}, D(5), {0xB0, 7, 2}});
  for (int key = 127; key >= 0; --key) events = Join({events, D(0), {0x80, static_cast<uint8_t>(key), 64}});
  events = Join({events, D(0), kEndOfTrack});
  LineList body = Body(events);
  // 128 notes of 10 ticks; at the first controller the 128 held parts (gate
  // 0, the off velocity 64 of each key's earlier note), at the second a rest;
  // then the 128 remainders, of length 0 since they end where the flush
  // before had written up to, in the order the keys were struck.
  ASSERT_EQ(body.size(), 1 + 128 + 128 + 3 + 128 + 1u);
  EXPECT_EQ(body[1], "1\to-1c  (100)10,10");
  EXPECT_EQ(body[128], "1\to9g  (100)10,10");
  EXPECT_EQ(body[129], "1\to-1c  (  1)0,0");
  EXPECT_EQ(body[256], "1\to9g  (  1)5,0");
  EXPECT_EQ(body[257], "1\tV  1");
  EXPECT_EQ(body[258], "1\tR5");
  EXPECT_EQ(body[259], "1\tV  2");
  EXPECT_EQ(body[260], "1\to-1c * 0");
  EXPECT_EQ(body[387], "1\to9g * 0");
  EXPECT_EQ(body[388], "1\t@E");
}

}  // namespace
