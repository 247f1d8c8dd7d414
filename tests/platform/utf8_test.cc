#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(IsValidUtf8, Table) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case kCases[] = {
      {"", true},
      {"SONG.MID", true},
      {"\xE3\x81\x82.mid", true},          // U+3042
      {"\xC2\x80", true},                  // U+0080, the smallest 2-byte form
      {"\xED\x9F\xBF", true},              // U+D7FF, just below the surrogates
      {"\xF0\x90\x80\x80", true},          // U+10000
      {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF, the largest
      {"C:\\\x83\x5C\\SONG", false},       // Shift-JIS
      {"\x82\xA0", false},                 // Shift-JIS "あ"
      {"\xC0\xAF", false},                 // overlong "/"
      {"\xE0\x80\xAF", false},             // overlong "/"
      {"\xED\xA0\x80", false},             // a surrogate half
      {"\xF4\x90\x80\x80", false},         // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xE3\x81", false},                 // cut short
      {"\xE3\x81\x41", false},             // a continuation byte missing
      {std::string("a\0b", 3), true},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.valid, IsValidUtf8(c.text)) << c.text;
}

}  // namespace
