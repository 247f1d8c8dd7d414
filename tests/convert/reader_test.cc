// The SMF reader: variable-length quantities, their trace, and the end of the
// input where a byte is needed.
#include <gtest/gtest.h>

#include <string>

#include "support/test.h"

namespace {

TEST(Reader, VariableLengthQuantities) {
  // 81 80 80 00 is 2^21 ticks; a five-byte quantity keeps its low 32 bits.
  EXPECT_EQ(Body(Join({{0x81, 0x80, 0x80, 0x00}, {0xC0, 1}, D(0), kEndOfTrack}))[0], "1\t R2097152");
  EXPECT_EQ(Body(Join({{0x90, 0x80, 0x80, 0x80, 0x01}, {0xC0, 1}, D(0), kEndOfTrack}))[0], "1\t R1");
}

TEST(Reader, TraceOfADeltaTime) {
  std::string out =
      Convert(Smf::Format1(480).Track(Join({D(480), {0xC0, 1}, D(0), kEndOfTrack})), [](zelk::Options& o) {
        o.trace = 1;
      }).output;
  EXPECT_NE(out.find("[Read:$83][Read:$60][Delta:480]"), std::string::npos);
}

TEST(Reader, EndOfFileInsideATrackIsFatal) {
  Bytes file = Smf::Format1(480).Track(Join({D(0), {0x90, 60, 100}, D(480), {0x80, 60}})).Build();
  Conversion run = Convert(file);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("1\t\t\t\t; Meas   1\r\n1\t@Z  1"), std::string::npos);
}

}  // namespace
