#include "platform/input_bytes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "support/binary.h"

namespace {

using namespace zelk::detail;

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

  binary::WriteFile(path, text);
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  InputBytes bytes;
  ASSERT_EQ(LoadEnd::kWhole, LoadInputBytes(stream, bytes).value);
  std::fclose(stream);  // the bytes outlive the stream
  EXPECT_EQ(Held(bytes), text);
  ReleaseInputBytes(bytes);
  EXPECT_EQ(bytes.data, nullptr);

  binary::WriteFile(path, "");
  std::FILE* empty = std::fopen(path.c_str(), "rb");
  InputBytes none;
  ASSERT_EQ(LoadEnd::kWhole, LoadInputBytes(empty, none).value);
  std::fclose(empty);
  EXPECT_EQ(none.size, 0u);
  EXPECT_EQ(none.data, nullptr);

  binary::WriteFile(path, text);
  std::FILE* pipe = popen(("cat '" + path + "'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  InputBytes piped;
  ASSERT_EQ(LoadEnd::kWhole, LoadInputBytes(pipe, piped).value);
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
      InputBytes bytes;
    // Cut to a third as the first read is made: the size measured before it
    // is too large.
    bool cut = false;
    const auto cutOnce = [&] {
      if (!cut) cut = truncate(path.c_str(), static_cast<off_t>(size / 3)) == 0;
      return false;
    };
    ASSERT_EQ(LoadEnd::kWhole, LoadInputBytes(stream, bytes, cutOnce).value);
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
  InputBytes bytes;
  const HostResult<LoadEnd> failed = LoadInputBytes(folder, bytes);
  EXPECT_EQ(LoadEnd::kReadError, failed.value);
  EXPECT_EQ(EISDIR, failed.error.value());
  EXPECT_EQ(nullptr, bytes.data);
  std::fclose(folder);

  const std::string path = (dir.path() / "song.mid").string();
  binary::WriteFile(path, std::string(1000, 'a'));
  std::FILE* stream = std::fopen(path.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(LoadEnd::kStopped, LoadInputBytes(stream, bytes, [] { return true; }).value);
  EXPECT_EQ(nullptr, bytes.data);
  std::fclose(stream);
}

// A regular file that says less than it holds is read no further than
// kMostPastItsSize past what it said: /proc/self/pagemap says 0 bytes and
// gives 8 for every page of the address space, which would take memory
// until none is left; the status file, also said to be of 0 bytes, is read
// whole.
TEST(LoadInputBytes, AFileThatNeverEndsIsReadNoFurtherThanABound) {
  std::FILE* endless = std::fopen("/proc/self/pagemap", "rb");
  std::FILE* status = std::fopen("/proc/self/status", "rb");
  if (endless == nullptr || status == nullptr) {
    if (endless != nullptr) std::fclose(endless);
    if (status != nullptr) std::fclose(status);
    GTEST_SKIP() << "no readable /proc/self/pagemap and /proc/self/status here";
  }
  InputBytes bytes;
  const HostResult<LoadEnd> stopped = LoadInputBytes(endless, bytes);
  std::fclose(endless);
  EXPECT_EQ(LoadEnd::kReadError, stopped.value);
  EXPECT_EQ(EFBIG, stopped.error.value());
  EXPECT_EQ(nullptr, bytes.data);
  ASSERT_EQ(LoadEnd::kWhole, LoadInputBytes(status, bytes).value);
  std::fclose(status);
  EXPECT_EQ(Held(bytes).rfind("Name:", 0), 0u);
  ReleaseInputBytes(bytes);
}

// The one way an input is opened, as each kind of input takes it: a
// regular file either way; a directory named as one where anything will
// do, and refused as no regular file where only one will; a named pipe
// without a writer refused at once (no wait); a missing name by its errno.
TEST(OpenInput, EachKindOfFileAsEachKindOfInputTakesIt) {
  binary::ScratchDir dir;
  const std::string file = (dir.path() / "song.mid").string();
  const std::string fifo = (dir.path() / "pipe.mid").string();
  const std::string missing = (dir.path() / "missing.mid").string();
  binary::WriteFile(file, "MThd");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const std::string& path;
    InputKind kind;
    bool opens;
    int error;
    bool notRegular;
  } kCases[] = {
      {file, InputKind::kRegularFile, true, 0, false},
      {file, InputKind::kAnyButDirectory, true, 0, false},
      {dir.path().string(), InputKind::kRegularFile, false, 0, true},
      {dir.path().string(), InputKind::kAnyButDirectory, false, EISDIR, false},
      {fifo, InputKind::kRegularFile, false, 0, true},
      {missing, InputKind::kRegularFile, false, ENOENT, false},
      {missing, InputKind::kAnyButDirectory, false, ENOENT, false},
  };
  for (const auto& c : kCases) {
    const HostResult<std::FILE*> opened = OpenInput(c.path.c_str(), c.kind);
    const std::string what = c.path + (c.kind == InputKind::kRegularFile ? " (regular)" : " (any)");
    EXPECT_EQ(opened.value != nullptr, c.opens) << what;
    EXPECT_EQ(opened.failed(), !c.opens) << what;
    EXPECT_EQ(opened.error.value(), c.error) << what;
    EXPECT_EQ(opened.error.notRegular, c.notRegular) << what;
    if (opened.value != nullptr) std::fclose(opened.value);
  }
}

}  // namespace
