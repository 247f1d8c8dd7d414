// The Windows host layer (host_paths_windows.cc, input_bytes_windows.cc),
// where the C runtime's own answers would be wrong: text-mode streams, file
// identity, names outside the code page, the program's own path.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/host_customs.h"
#include "platform/host_error.h"
#include "platform/host_paths.h"
#include "platform/input_bytes.h"
#include "platform/score_files.h"
#include "platform/windows_host.h"
#include "support/scratch_file.h"
#include "support/test.h"
#include "zelk/zelk.h"

namespace {

namespace fs = std::filesystem;
using namespace zelk::detail;

std::string Contents(const std::string& name) {
  std::string bytes;
  if (std::FILE* stream = std::fopen(name.c_str(), "rb")) {
    char buffer[256];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) bytes.append(buffer, got);
    std::fclose(stream);
  }
  return bytes;
}

void Write(const std::string& name, const std::string& bytes) {
  std::FILE* stream = std::fopen(name.c_str(), "wb");
  ASSERT_NE(stream, nullptr) << name;
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::fclose(stream);
}

// Bytes that a text-mode stream changes: CR LF, a lone LF, and Ctrl-Z.
const std::string kTextModeBait = std::string("MThd\r\n\x1a\n\r\x1a", 10) + std::string(1, '\0') + "end";

TEST(WindowsHost, TheScoreKeepsItsLineEndsOnATextModeStream) {
  const Bytes song =
      Smf::Format1(480).Track(Join({D(0), {0x90, 60, 100}, D(480), {0x80, 60, 64}, D(0), kEndOfTrack})).Build();
  std::string expected;
  ASSERT_TRUE(zelk::Convert(song, zelk::Options{}, expected).ok());
  ScratchFile file;
  std::FILE* stream = file.Open("w");  // text mode, as standard output is
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(zelk::Convert(song, zelk::Options{}, stream).ok());
  std::fclose(stream);
  EXPECT_EQ(Contents(file.name()), expected);
  EXPECT_EQ(expected.find("\r\r"), std::string::npos);
}

TEST(WindowsHost, InputIsReadAsBytesFromATextModeStream) {
  ScratchFile file;
  Write(file.name(), kTextModeBait);
  std::FILE* stream = file.Open("r");  // text mode, as standard input is
  ASSERT_NE(stream, nullptr);
  InputBytes bytes;
  ASSERT_EQ(LoadEnd::kWhole, LoadInputBytes(stream, bytes).value);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data), bytes.size), kTextModeBait);
  ReleaseInputBytes(bytes);
  std::fclose(stream);
}

TEST(WindowsHost, SameFileByVolumeAndIndexWhateverTheName) {
  ScratchFile first, second;
  Write(first.name(), "one");
  Write(second.name(), "two");
  const fs::path path(first.name());
  const std::string upper = (path.parent_path() / "ZELK-SCRATCH-").string() + path.filename().string().substr(13);
  const std::string dotted = (path.parent_path() / "." / path.filename()).string();
  std::string slashed = first.name();
  for (char& c : slashed)
    if (c == '\\') c = '/';
  const FileIdentity identity = IdentityOf(first.name());
  EXPECT_TRUE(identity.known);
  for (const std::string& other : {first.name(), upper, dotted, slashed})
    EXPECT_EQ(identity, IdentityOf(other)) << other;
  EXPECT_NE(identity, IdentityOf(second.name()));
  EXPECT_FALSE(IdentityOf(first.name() + ".missing").known);
}

TEST(WindowsHost, NamesOutsideTheCodePageOpenAndAreKnown) {
  const fs::path folder = fs::temp_directory_path() / ("zelk-names-" + std::to_string(std::random_device{}()));
  fs::create_directories(folder);
  const std::string dir = folder.string();
  const std::string name = dir + "\\日本語の曲.mid";
  std::FILE* stream = OpenHostFile(name.c_str(), "wb");
  ASSERT_NE(stream, nullptr);
  std::fputs("MThd", stream);
  std::fclose(stream);
  EXPECT_TRUE(fs::exists(folder / L"日本語の曲.mid"));
  EXPECT_TRUE(FileExists(name.c_str()));
  EXPECT_TRUE(IsRegularFile(name.c_str()));
  EXPECT_TRUE(IdentityOf(name).known);
  const HostResult<std::FILE*> input = OpenInput(name.c_str(), InputKind::kAnyButDirectory);
  ASSERT_NE(input.value, nullptr);
  std::fclose(input.value);
  const HostResult<std::FILE*> regular = OpenInput(name.c_str(), InputKind::kRegularFile);
  ASSERT_NE(regular.value, nullptr);
  std::fclose(regular.value);
  // A folder as the input is named as a folder; where only a regular file
  // will do, it is none.
  const HostResult<std::FILE*> asFolder = OpenInput(dir.c_str(), InputKind::kAnyButDirectory);
  EXPECT_EQ(asFolder.value, nullptr);
  EXPECT_EQ(asFolder.error.value(), EISDIR);
  EXPECT_TRUE(OpenInput(dir.c_str(), InputKind::kRegularFile).error.notRegular);
  // So is a device, whatever its extension: it is never opened.
  EXPECT_TRUE(OpenInput((dir + "\\aux.mid").c_str(), InputKind::kRegularFile).error.notRegular);
  EXPECT_TRUE(IsDirectory(dir.c_str()));
  EXPECT_FALSE(IsRegularFile(dir.c_str()));
  fs::remove_all(folder);
}

TEST(WindowsHost, NamesAsWindowsTakesThem) {
  // Trailing spaces and dots go; one final dot that says "no extension"
  // stays; "." and ".." and what is not at the end stay as typed.
  const struct {
    const char* typed;
    const char* taken;
  } kCases[] = {
      {"song.mid.", "song.mid"},
      {"song ", "song"},
      {"song.", "song."},
      {"song..", "song."},
      {"song. .", "song."},
      {"C:\\dir\\song.mid. ", "C:\\dir\\song.mid"},
      {"C:song ", "C:song"},
      {"a b.mid", "a b.mid"},
      {"dir. \\song", "dir. \\song"},
      {".", "."},
      {"..", ".."},
      {"dir\\..", "dir\\.."},
      {"-", "-"},
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(NameAsSystemTakesIt(c.typed), c.taken) << "[" << c.typed << "]";
}

TEST(WindowsHost, QuotesThatRanOnAreSeen) {
  // What the C runtime makes of "-Oout dir\" song.mid and of a quoted
  // folder given last.
  EXPECT_TRUE(QuotesRanOn("-Oout dir\" song.mid"));
  EXPECT_TRUE(QuotesRanOn("Sub dir\"\t-OD:\\My"));
  EXPECT_FALSE(QuotesRanOn("D:\\My Scores\\"));
  EXPECT_FALSE(QuotesRanOn("a\"b"));
  EXPECT_FALSE(QuotesRanOn("a b"));
}

TEST(WindowsHost, ReasonsInWindowsOwnWords) {
  // The system's code travels with the error and gives its own text, with
  // no final period or line end; errno values get the text of their code.
  const std::string sharing = SystemReason(SystemError(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(sharing.empty());
  EXPECT_NE(sharing, SystemReason(SystemError(ERROR_ACCESS_DENIED)));
  EXPECT_EQ(SystemReason(EACCES), SystemReason(SystemError(ERROR_ACCESS_DENIED)));
  EXPECT_EQ(SystemReason(ENOENT), SystemReason(SystemError(ERROR_FILE_NOT_FOUND)));
  for (const std::string& reason : {sharing, SystemReason(ENOENT), SystemReason(SystemError(ERROR_PATH_NOT_FOUND))}) {
    ASSERT_FALSE(reason.empty());
    EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << reason;
    EXPECT_NE(reason.back(), '.') << reason;
  }
  EXPECT_TRUE(IsNoSuchFile(ENOENT));
  EXPECT_TRUE(IsNoSuchFile(SystemError(ERROR_FILE_NOT_FOUND)));
  EXPECT_TRUE(IsNoSuchFile(SystemError(ERROR_PATH_NOT_FOUND)));
  EXPECT_FALSE(IsNoSuchFile(SystemError(ERROR_SHARING_VIOLATION)));
  // A missing file opened as the input says so by the system's code.
  const int error = OpenInput("zelk-no-such-file.mid", InputKind::kAnyButDirectory).error.value();
  EXPECT_TRUE(IsNoSuchFile(error));
  EXPECT_EQ(SystemReason(error), SystemReason(SystemError(ERROR_FILE_NOT_FOUND)));
}

TEST(WindowsHost, OwnPathIsTheRunningProgram) {
  const std::string own = OwnExecutablePath();
  EXPECT_EQ(fs::path(own).filename().string(), "zelk_tests.exe");
  EXPECT_TRUE(IsRegularFile(own.c_str())) << own;
}

}  // namespace
