#include "platform/input_bytes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "support/binary.h"

namespace {

std::string Held(const InputBytes& bytes) {
  return bytes.size == 0 ? std::string() : std::string(reinterpret_cast<const char*>(bytes.data), bytes.size);
}

// Every way in: a regular file, an empty file, and a pipe longer than the
// first block its read loop takes.
TEST(LoadInputBytes, HoldsTheWholeInputWhateverItComesFrom) {
  binary::ScratchDir dir;
  std::string text(300000, 'x');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7 % 251);
  const std::string path = (dir.path() / "song.mid").string();
  int error = 0;

  binary::WriteFile(path, text);
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  InputBytes bytes;
  ASSERT_EQ(LoadEnd::kWhole, LoadInputBytes(stream, bytes, error));
  std::fclose(stream);  // the bytes outlive the stream
  EXPECT_EQ(Held(bytes), text);
  ReleaseInputBytes(bytes);
  EXPECT_EQ(bytes.data, nullptr);

  binary::WriteFile(path, "");
  std::FILE* empty = std::fopen(path.c_str(), "rb");
  InputBytes none;
  ASSERT_EQ(LoadEnd::kWhole, LoadInputBytes(empty, none, error));
  std::fclose(empty);
  EXPECT_EQ(none.size, 0u);
  EXPECT_EQ(none.data, nullptr);

  binary::WriteFile(path, text);
  std::FILE* pipe = popen(("cat '" + path + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  InputBytes piped;
  ASSERT_EQ(LoadEnd::kWhole, LoadInputBytes(pipe, piped, error));
  pclose(pipe);
  EXPECT_EQ(Held(piped), text);
  ReleaseInputBytes(piped);
}

// A file that another process cuts short or makes longer after it was
// measured is read as it is then: copied, never mapped, so nothing of it can
// end the program, whatever its size.
TEST(LoadInputBytes, AFileThatChangesIsReadAsItIsThen) {
  binary::ScratchDir dir;
  const std::string path = (dir.path() / "song.mid").string();
  for (std::size_t size : {std::size_t{300000}, std::size_t{40} << 20}) {
    binary::WriteFile(path, std::string(size, 'a'));
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    int error = 0;
    InputBytes bytes;
    // Cut to a third as the first read is made: the size measured before it
    // is too large.
    bool cut = false;
    const auto cutOnce = [&] {
      if (!cut) cut = truncate(path.c_str(), static_cast<off_t>(size / 3)) == 0;
      return false;
    };
    ASSERT_EQ(LoadEnd::kWhole, LoadInputBytes(stream, bytes, error, cutOnce));
    EXPECT_TRUE(cut);
    EXPECT_EQ(size / 3, bytes.size);
    ReleaseInputBytes(bytes);
    std::fclose(stream);
  }
}

// A read error is said as one; a stop between reads holds nothing.
TEST(LoadInputBytes, ReadErrorsAndStops) {
  binary::ScratchDir dir;
  // A directory opens on this host and fails to be read.
  std::FILE* folder = std::fopen(dir.path().c_str(), "rb");
  ASSERT_NE(folder, nullptr);
  int error = 0;
  InputBytes bytes;
  EXPECT_EQ(LoadEnd::kReadError, LoadInputBytes(folder, bytes, error));
  EXPECT_EQ(EISDIR, error);
  EXPECT_EQ(nullptr, bytes.data);
  std::fclose(folder);

  const std::string path = (dir.path() / "song.mid").string();
  binary::WriteFile(path, std::string(1000, 'a'));
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(LoadEnd::kStopped, LoadInputBytes(stream, bytes, error, [] { return true; }));
  EXPECT_EQ(nullptr, bytes.data);
  std::fclose(stream);
}

}  // namespace
