#include "platform/input_bytes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/binary.h"

namespace {

std::string Held(const InputBytes& bytes) {
  return bytes.size == 0 ? std::string() : std::string(reinterpret_cast<const char*>(bytes.data), bytes.size);
}

// Every way in: a regular file copied and mapped, an empty file, and a pipe
// longer than the first block its read loop takes.
TEST(LoadInputBytes, HoldsTheWholeInputWhateverItComesFrom) {
  binary::ScratchDir dir;
  std::string text(300000, 'x');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7 % 251);
  const std::string path = (dir.path() / "song.mid").string();

  for (std::size_t mapFrom : {kMapFromBytes, std::size_t{1}}) {
    binary::WriteFile(path, text);
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    InputBytes bytes;
    ASSERT_TRUE(LoadInputBytes(stream, bytes, mapFrom));
    std::fclose(stream);  // the bytes outlive the stream
    EXPECT_EQ(bytes.mapping != nullptr, mapFrom == 1);
    EXPECT_EQ(Held(bytes), text);
    ReleaseInputBytes(bytes);
    EXPECT_EQ(bytes.data, nullptr);
  }

  binary::WriteFile(path, "");
  std::FILE* empty = std::fopen(path.c_str(), "rb");
  InputBytes none;
  ASSERT_TRUE(LoadInputBytes(empty, none));
  std::fclose(empty);
  EXPECT_EQ(none.size, 0u);
  EXPECT_EQ(none.data, nullptr);

  binary::WriteFile(path, text);
  std::FILE* pipe = popen(("cat '" + path + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  InputBytes piped;
  ASSERT_TRUE(LoadInputBytes(pipe, piped));
  pclose(pipe);
  EXPECT_EQ(Held(piped), text);
  ReleaseInputBytes(piped);
}

}  // namespace
