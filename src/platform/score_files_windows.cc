// A score's file on Windows: names are UTF-8 inside the program and UTF-16
// for the system.

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cerrno>

#include "platform/input_bytes.h"
#include "platform/score_files.h"
#include "platform/windows_host.h"

// The mode is widened too, since _wfopen takes both strings in UTF-16.
std::FILE* OpenHostFile(const char* name, const char* mode) {
  return _wfopen(WideName(name).c_str(), WideName(mode).c_str());
}

HostResult<std::FILE*> OpenHostOutput(const char* name) {
  // Both error values are cleared first, so that one left by an earlier call cannot be taken for
  // the reason this open failed.
  errno = 0;
  _doserrno = 0;
  std::FILE* stream = OpenHostFile(name, "wb");
  if (stream == nullptr) return {nullptr, RuntimeFailure(EIO)};
  return {stream, {}};
}

StreamKind KindOfStream(std::FILE* stream, const std::string&) {
  // Windows opens a link's target as the program names it; the file opened
  // is the one that name stands for.
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  // Pipes and consoles are no disk files and give kOther; kFileThroughLink is never the answer
  // here.
  return GetFileType(handle) == FILE_TYPE_DISK ? StreamKind::kNamedFile : StreamKind::kOther;
}

// Flushed before the cut: bytes still held by the stream would otherwise reach the file after it
// was emptied.
bool EmptyStream(std::FILE* stream) { return std::fflush(stream) == 0 && _chsize_s(_fileno(stream), 0) == 0; }

namespace {

// A FILETIME counts steps of 100 nanoseconds from 1601, split into two halves of 32 bits. One
// second and 250 nanoseconds after 1970 gives (kSecondsFrom1601To1970 + 1) * 10000000 + 2 steps;
// the odd 50 nanoseconds are dropped. A time before 1601 becomes 0, as the count has no sign.
FILETIME WindowsTime(const FileTime& time) {
  const int64_t seconds = time.seconds + kSecondsFrom1601To1970;
  const uint64_t steps = seconds < 0 ? 0 : static_cast<uint64_t>(seconds) * 10000000 + time.nanoseconds / 100;
  FILETIME out;
  out.dwLowDateTime = static_cast<DWORD>(steps & 0xFFFFFFFFu);
  out.dwHighDateTime = static_cast<DWORD>(steps >> 32);
  return out;
}

}  // namespace

HostResult<ScoreSlot> ScoreSlotAt(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!AttributesOf(path, data)) return {IsOtherFile(path.c_str()) ? ScoreSlot::kOther : ScoreSlot::kFree, {}};
  // Asked before the read-only bit, so that a directory marked read-only is still kOther.
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {ScoreSlot::kOther, {}};
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0) return {ScoreSlot::kWritableFile, {}};
  return {ScoreSlot::kReadOnlyFile, HostError::Errno(EACCES)};
}

bool NamesFoldCase(const std::string&) { return true; }

bool ReadFilePart(const std::string& path, uint64_t offset, std::size_t count, std::string& bytes) {
  bytes.clear();
  const HostResult<std::FILE*> opened = zelk::detail::OpenInput(path.c_str(), zelk::detail::InputKind::kRegularFile);
  if (opened.failed()) return false;
  std::FILE* stream = opened.value;
  bool read = _fseeki64(stream, static_cast<__int64>(offset), SEEK_SET) == 0;
  if (read) {
    bytes.resize(count);
    // The string is cut to what was read: with 100 bytes asked for and 30 left in the file it ends
    // with 30, and that is a success. An offset past the end gives an empty string and true.
    bytes.resize(std::fread(bytes.data(), 1, count, stream));
    read = std::ferror(stream) == 0;
  }
  std::fclose(stream);
  if (!read) bytes.clear();
  return read;
}

// Works upwards by calling itself for the parent, then makes its own directory on the way back.
// "C:/scores/new/" asks for "C:/scores", which asks for "C:", where the climb ends at the latest;
// then "C:/scores" and "C:/scores/new" are made, without the closing separator.
HostError MakeDirectories(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path.empty() || (AttributesOf(path, data) && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) return {};
  const std::size_t end = LastNonSeparator(path);
  if (end == std::string::npos || (end == 1 && path[1] == ':')) return {};  // "/" or "C:/"
  const std::size_t slash = LastSeparator(path, end);
  if (slash != std::string::npos && slash > 0)
    if (const HostError above = MakeDirectories(path.substr(0, slash)); above.failed()) return above;
  if (CreateDirectoryW(WideName(path.substr(0, end + 1)).c_str(), nullptr)) return {};
  // Kept before the attributes are asked for, since that call may change the last error. A
  // directory that stands there by now counts as made; another thing at the name gives ENOTDIR.
  const DWORD why = GetLastError();
  if (AttributesOf(path, data) && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
  return why == ERROR_ALREADY_EXISTS ? HostError::Errno(ENOTDIR) : SystemFailure(why);
}

namespace {

// Shared by all threads of the process: each fetch_add gives another number, so two scores begun
// at once get different temporary names.
std::atomic<unsigned> temporaryCount{0};

}  // namespace

HostError BeginScore(const std::string& path, PendingScore& score) {
  score.path = path;
  HostError failure = HostError::Errno(EEXIST);  // every temporary name taken
  const std::string directory = DirectoryPart(path);
  const std::string name = path.substr(directory.size());
  for (int attempt = 0; attempt < 100; ++attempt) {
    score.temporaryPath = directory + TemporaryName(name, GetCurrentProcessId(), temporaryCount.fetch_add(1));
    // CREATE_NEW fails where the name exists, so no file already there is opened or emptied; the
    // loop then tries the next number. The share mode 0 keeps others from opening the file until
    // it is closed.
    HANDLE h = CreateFileW(WideName(score.temporaryPath).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD why = GetLastError();
      if (why == ERROR_FILE_EXISTS || why == ERROR_ALREADY_EXISTS) continue;
      failure = SystemFailure(why);
      break;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd >= 0 && (score.stream = _fdopen(fd, "wb")) != nullptr) {
      // The conversion hands the score over in large pieces: a buffer of
      // the stream's own would only split each into two writes.
      std::setvbuf(score.stream, nullptr, _IONBF, 0);
      return {};
    }
    failure = HostError::Errno(EIO);
    // Once the descriptor exists it owns the handle, and closing it closes both; the handle is
    // closed directly only when there is none. This comes before the delete, which the unshared
    // open file would refuse.
    if (fd >= 0) _close(fd);
    else CloseHandle(h);
    DeleteFileW(WideName(score.temporaryPath).c_str());
    break;
  }
  score.temporaryPath.clear();
  return failure;
}

HostError CommitScore(PendingScore& score, bool durable, const FileTime* dated) {
  bool written = std::ferror(score.stream) == 0;
  if (dated != nullptr && written) {
    // After the last byte is written, or that write would date it anew.
    const FILETIME time = WindowsTime(*dated);
    written =
        std::fflush(score.stream) == 0 &&
        SetFileTime(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(score.stream))), nullptr, nullptr, &time) != 0;
  }
  if (durable && written) {
    // Two steps: fflush hands the stream's bytes to Windows, FlushFileBuffers has Windows put them
    // on the disk.
    written = std::fflush(score.stream) == 0 &&
              FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(score.stream)))) != 0;
  }
  // Closed even after a failed write, because the open file, shared with nobody, could be neither
  // moved nor deleted below.
  const bool closed = std::fclose(score.stream) == 0;
  score.stream = nullptr;
  HostError failure = written && closed ? HostError{} : HostError::Errno(EIO);
  // Only the file that stood at the name is replaced, and only while it is
  // still there; where nothing stood, the move never replaces.
  if (!failure.failed() && score.standing.known && IdentityOf(score.path) != score.standing)
    failure = HostError::Errno(EEXIST);
  // Without the replace flag the move itself fails if a file has taken the name, so no separate
  // look is needed where nothing stood.
  const DWORD replace = score.standing.known ? MOVEFILE_REPLACE_EXISTING : 0;
  if (!failure.failed() && !MoveFileExW(WideName(score.temporaryPath).c_str(), WideName(score.path).c_str(),
                                        replace | MOVEFILE_WRITE_THROUGH))
    failure = SystemFailure(GetLastError());
  if (failure.failed()) DeleteFileW(WideName(score.temporaryPath).c_str());
  // Gone either way: nothing is left for DiscardScore to remove.
  score.temporaryPath.clear();
  return failure;
}

// Does nothing after CommitScore, which leaves both the stream and the temporary name empty.
void DiscardScore(PendingScore& score) {
  if (score.stream != nullptr) std::fclose(score.stream);
  score.stream = nullptr;
  if (!score.temporaryPath.empty()) DeleteFileW(WideName(score.temporaryPath).c_str());
  score.temporaryPath.clear();
}
