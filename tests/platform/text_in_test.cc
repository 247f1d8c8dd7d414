/*
 * Checks how ReadTextPiece cuts a byte range into NUL-terminated pieces, each ending after a line
 * feed, at a full buffer or at the end of the bytes.
 */
#include "platform/text_in.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zelk::detail;

namespace {

std::vector<std::string> Pieces(const std::string& bytes, std::size_t size) {
  const char* at = bytes.data();
  const char* end = at + bytes.size();
  std::vector<std::string> pieces;
  std::vector<char> buffer(size);
  while (ReadTextPiece(at, end, buffer.data(), size)) pieces.push_back(buffer.data());
  EXPECT_EQ(at, end);
  return pieces;
}

using List = std::vector<std::string>;

TEST(ReadTextPiece, CrLfReadsAsLf) {
  EXPECT_EQ((List{"a\n", "b\n", "c"}), Pieces("a\r\nb\nc", 16));
  EXPECT_EQ((List{"a\rb\n", "\r"}), Pieces("a\rb\r\n\r", 16));  // a lone CR stays
  EXPECT_EQ((List{"\n", "\n"}), Pieces("\r\n\n", 16));
  EXPECT_EQ(List{}, Pieces("", 16));
}

TEST(ReadTextPiece, PiecesHoldAtMostSizeLessOne) {
  EXPECT_EQ((List{"abcd", "ef\n", "g"}), Pieces("abcdef\ng", 5));
  EXPECT_EQ((List{"abc\n", "d"}), Pieces("abc\r\nd", 5));  // CR LF counts as one
  // Four characters and the terminator fill the buffer of 5, so the CR LF is left to form a piece
  // of its own.
  EXPECT_EQ((List{"abcd", "\n"}), Pieces("abcd\r\n", 5));
}

}  // namespace
