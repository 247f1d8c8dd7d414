/*
 * Checks how ReadTextPiece cuts a stream into pieces. A helper puts the given bytes in a scratch
 * file and reads until the function reports the end, so each test compares a whole list of pieces.
 */
#include "platform/text_in.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/scratch_file.h"

using namespace zelk::detail;

namespace {

std::vector<std::string> Pieces(const std::string& bytes, std::size_t size) {
  ScratchFile file;
  std::FILE* stream = file.Open("w+b");
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  // Reading straight after writing on one stream needs a reposition between; this also returns to
  // the first byte.
  std::rewind(stream);
  std::vector<std::string> pieces;
  std::vector<char> buffer(size);
  while (ReadTextPiece(stream, buffer.data(), size)) pieces.push_back(buffer.data());
  std::fclose(stream);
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
  // Four characters fill the piece, so the line end arrives alone.
  EXPECT_EQ((List{"abcd", "\n"}), Pieces("abcd\r\n", 5));
}

}  // namespace
