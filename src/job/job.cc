// One job: a file's way from its name to its score.
#include "job/job.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "job/compose_path.h"
#include "job/diagnostics.h"
#include "messages/message_keys.h"
#include "platform/directory_walk.h"
#include "platform/host_customs.h"
#include "platform/host_error.h"
#include "platform/host_paths.h"
#include "platform/input_bytes.h"
#include "platform/library_host.h"
#include "platform/score_files.h"

using zelk::detail::InputBytes;
using zelk::detail::InputKind;
using zelk::detail::Key;
using zelk::detail::LoadEnd;
using zelk::detail::LoadInputBytes;
using zelk::detail::ReleaseInputBytes;

namespace {

// Holds a lock for its scope (std::lock_guard, which the page's C++ library
// lacks).
class Held {
 public:
  explicit Held(JobsLock& lock) : lock_(lock) { lock_.lock(); }
  ~Held() { lock_.unlock(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  JobsLock& lock_;
};

}  // namespace

HostError ScoreDirectories::Make(const std::string& directory) {
  {
    const Held held(mutex_);
    if (made_.count(directory) != 0) return {};
  }
  if (const HostError failed = MakeDirectories(directory); failed.failed()) return failed;
  const Held held(mutex_);
  made_.insert(directory);
  return {};
}

uint64_t DefaultScoreLimit(uint64_t inputBytes, bool trace) {
  const uint64_t floor = uint64_t{64} << 20;
  const int shift = trace ? 8 : 6;
  if (inputBytes > (UINT64_MAX >> shift)) return UINT64_MAX;
  const uint64_t bound = inputBytes << shift;
  return bound > floor ? bound : floor;
}

namespace {

bool IsStandardStream(std::string_view name) { return name == "-"; }

// Opens the input `name` (a host path with `hostPath`, else a composed
// name), a regular file only with `regularOnly`.
HostResult<std::FILE*> OpenInputFile(const std::string& name, bool hostPath, bool regularOnly) {
  const std::string path = hostPath ? name : HostPath(name);
  return zelk::detail::OpenInput(path.c_str(), regularOnly ? InputKind::kRegularFile : InputKind::kAnyButDirectory);
}

// "song." names "song", the traditional way to say "no extension": when no
// file is named "song." itself, a name that ends in one "." after its base
// name opens the file without it. The naming rules keep such a name without
// adding ".mid". On success `name` becomes the name opened.
// Otherwise `opened` as it was.
template <typename Open>
HostResult<std::FILE*> OpenWithoutDot(std::string& name, const HostResult<std::FILE*>& opened, Open open) {
  const std::size_t n = name.size();
  if (!IsNoSuchFile(opened.error.value()) || n < 2 || name[n - 1] != '.') return opened;
  const char before = name[n - 2];
  if (before == '.' || IsPartSeparator(before)) return opened;
  const std::string bare = name.substr(0, n - 1);
  const HostResult<std::FILE*> other = open(bare);
  if (other.value == nullptr) return other.error.notRegular ? other : opened;
  name = bare;
  return other;
}

// The input as typed, without the ".mid" that the naming rules added to it,
// when that is an existing file; empty otherwise.
std::string BareInputFile(const std::string& typed, const std::string& tried) {
  if (typed.empty()) return std::string();
  std::string bare = ComposePath(typed.c_str(), typed.c_str(), nullptr, 1);
  if (bare == tried || !FileExists(bare.c_str()) || IsDirectory(bare.c_str())) return std::string();
  return bare;
}

// A file named as `tried` ("song.mid") but for its extension's case or
// ".midi" ("song.MID", "song.midi"), when one exists; empty otherwise.
std::string OtherCaseFile(const std::string& tried) {
  const std::size_t n = tried.size();
  if (n < 5) return std::string();
  std::string extension = tried.substr(n - 4);
  for (char& c : extension) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  if (extension != ".mid") return std::string();
  const std::string base = tried.substr(0, n - 4);
  for (const char* other : {".mid", ".MID", ".Mid", ".midi", ".MIDI", ".Midi"}) {
    const std::string candidate = base + other;
    if (candidate != tried && IsRegularFile(candidate.c_str())) return candidate;
  }
  return std::string();
}

// The first line of every score this program writes.
constexpr std::string_view kScoreStart = ";\tConverted by ZELK\r\n";

// True when the regular file at `path` would be read as a MIDI file: the
// conversion's own test (zelk::HasMidiHeader, the header tag anywhere, after
// a prefix such as some Macintosh tools leave), made on the file's bytes up
// to its size. A score of this program is none, though a song text it
// quotes may hold the tag. Only a regular file is looked into, opened
// without waiting.
bool HoldsMidiFile(const std::string& path) {
  const HostResult<std::FILE*> opened = zelk::detail::OpenInput(path.c_str(), InputKind::kRegularFile);
  if (opened.failed()) return false;
  std::FILE* stream = opened.value;
  uint64_t left = SizeOf(path);
  // Each piece begins with the last three bytes of the one before, so that
  // a tag across two pieces is found.
  std::string piece;
  bool found = false, first = true;
  char block[1 << 16];
  while (left > 0 && !found) {
    // This program's own score is told by its first line alone: no more is
    // read before that line is seen.
    const std::size_t cap = first ? kScoreStart.size() : sizeof block;
    const std::size_t want = left < cap ? static_cast<std::size_t>(left) : cap;
    const std::size_t got = std::fread(block, 1, want, stream);
    if (got == 0) break;
    left -= got;
    piece.append(block, got);
    if (first && piece.size() >= kScoreStart.size()) {
      if (piece.compare(0, kScoreStart.size(), kScoreStart) == 0) break;
      first = false;
    }
    found = zelk::HasMidiHeader(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(piece.data()), piece.size()));
    if (!first && piece.size() > 3) piece.erase(0, piece.size() - 3);
  }
  std::fclose(stream);
  return found;
}

// A job under way: the input's bytes and the score's stream, let go however
// the job ends.
class Runner {
 public:
  Runner(const Job& job, const JobSettings& settings, const NoticeSink& notice)
      : job_(job),
        settings_(settings),
        catalog_(*settings.catalog),
        notice_(notice),
        inputName_(job.input),
        target_(job.target) {}
  ~Runner() {
    ReleaseInputBytes(bytes_);
    CloseScoreInput();
    if (target_ == ScoreTarget::kTemporary) DiscardScore(pending_);
    else if (stream_ != nullptr && stream_ != stdout) std::fclose(stream_);
  }

  JobOutcome Run() {
    if (!job_.failure.key.empty()) return Failed(job_.failure);
#if defined(__cpp_exceptions)
    // Memory that runs out anywhere in the job ends this job alone, with
    // its file named: in a collection the other files go on and an
    // existing score is kept.
    try {
      return Steps();
    } catch (const std::bad_alloc&) {
      return OutOfMemory(stage_);
    }
#else
    return Steps();
#endif
  }

 private:
  JobOutcome Steps() {
    if (!OpenInput()) return outcome_;
    if (job_.toMidi) {
      stage_ = "ToMidi()";
      return CompileScore();
    }
    stage_ = "OpenOutFile()";
    if (!OpenScore()) return outcome_;
    stage_ = "ConvertFile()";
    return Convert();
  }

  // The score passed its limit: the default limit's words when no switch
  // set one.
  zelk::Diagnostic LimitDiagnostic(const std::string& inputPath, uint64_t limit) const {
    return job_.limitByInput ? DefaultScoreLimitDiagnostic(catalog_, inputPath, limit) : ScoreLimitDiagnostic(inputPath, limit);
  }

  // The job ended for want of memory in `operation`: what was written of a
  // score under a temporary name is taken away, the one at its name kept;
  // a one-file run's score keeps what was written, as after a fault.
  JobOutcome OutOfMemory(const char* operation) {
    ReleaseInputBytes(bytes_);
    DropScoreIfTemporary();
    outcome_.ending = Ending::kFailed;
    outcome_.failure = zelk::Failure::kOutOfMemory;
#if defined(__cpp_exceptions)
    try {
      outcome_.diagnostic = FileMemoryDiagnostic(catalog_, InputPath(), operation);
    } catch (const std::bad_alloc&) {
      outcome_.diagnostic = zelk::Diagnostic{};  // failed, with nothing to say
    }
#else
    outcome_.diagnostic = FileMemoryDiagnostic(catalog_, InputPath(), operation);
#endif
    return outcome_;
  }

  JobOutcome Failed(zelk::Diagnostic diagnostic) {
    outcome_.ending = Ending::kFailed;
    outcome_.diagnostic = std::move(diagnostic);
    return outcome_;
  }
  bool Fail(zelk::Diagnostic diagnostic) {
    Failed(std::move(diagnostic));
    return false;
  }
  // A failure of the conversion itself (`failure`), or of a file, which
  // the system's `error` tells.
  JobOutcome Failed(zelk::Diagnostic diagnostic, zelk::Failure failure) {
    outcome_.failure = failure;
    return Failed(std::move(diagnostic));
  }
  JobOutcome FailedFile(zelk::Diagnostic diagnostic, int error) {
    outcome_.error = error;
    return Failed(std::move(diagnostic));
  }
  bool FailFile(zelk::Diagnostic diagnostic, int error) {
    FailedFile(std::move(diagnostic), error);
    return false;
  }
  std::string Text(const char* key) const { return catalog_.Text(key); }
  void Notice(const char* key, const std::string& path) {
    if (settings_.switches.verbose && notice_) notice_(OpenNotice(catalog_, key, path));
  }
  bool FromStandardInput() const { return IsStandardStream(job_.input) && !job_.inputIsHostPath; }
  // The input as messages show it and as the system knows it.
  std::string InputPath() const { return job_.inputIsHostPath ? inputName_ : HostPath(inputName_); }

  // The input opened and read whole, once, before anything else: the song
  // block's pre-scan and every pass of a format 0 file go back in it, so a
  // pipe serves as well as a file.
  bool OpenInput() {
    HostResult<std::FILE*> opened{stdin, {}};
    if (!FromStandardInput()) {
      opened = OpenInputFile(inputName_, job_.inputIsHostPath, job_.regularOnly);
      if (opened.failed() && !opened.error.notRegular && !job_.inputIsHostPath) {
        opened = OpenWithoutDot(inputName_, opened, [&](const std::string& bare) {
          return OpenInputFile(bare, false, job_.regularOnly);
        });
      }
    }
    if (opened.error.notRegular)
      return Fail(FileOpenDiagnostic(catalog_, FileRole::kInput, InputPath(), Text(Key("MSG_ZELK_C_OPENINFILE_NOTFILE"))));
    std::FILE* const stream = opened.value;
    const int error = opened.error.value();
    if (stream == nullptr) {
      // A name that cannot be opened, or a directory: reported with the name
      // that was tried and the system's reason, before the score is made.
      // "song" typed for a file named so, or "song.mid" for "song.MID": the
      // message says how to name it.
      const std::string reason = SystemReason(error);
      // "zelk *.mid" where no shell expands the pattern: --each does.
      if (kWindowsCustoms && job_.target != ScoreTarget::kTemporary &&
          job_.typed.find_first_of("*?") != std::string::npos)
        return FailFile(PatternInputDiagnostic(catalog_, InputPath(), reason, job_.typed), error);
      if (IsNoSuchFile(error) && !job_.inputIsHostPath) {
        const std::string bare = BareInputFile(job_.typed, inputName_);
        if (!bare.empty()) return FailFile(BareInputDiagnostic(catalog_, InputPath(), reason, HostPath(bare)), error);
        const std::string other = OtherCaseFile(inputName_);
        if (!other.empty())
          return FailFile(OtherCaseDiagnostic(catalog_, InputPath(), reason, HostPath(other)), error);
      }
      return FailFile(FileOpenDiagnostic(catalog_, FileRole::kInput, InputPath(), reason), error);
    }
    Notice(Key("MSG_ZELK_C_OPENINFILE"), InputPath());
    if (job_.toMidi) {
      // A score is read in pieces as it is compiled, never held whole.
      scoreInput_ = stream;
      return true;
    }
    const HostResult<LoadEnd> loaded = LoadInputBytes(stream, bytes_, settings_.stopped);
    if (stream != stdin) std::fclose(stream);
    if (loaded.value == LoadEnd::kStopped) {
      outcome_.ending = Ending::kNotConverted;
      return false;
    }
    if (loaded.value == LoadEnd::kNoMemory) {
      outcome_.failure = zelk::Failure::kOutOfMemory;
      return Fail(FileMemoryDiagnostic(catalog_, InputPath(), "OpenInFile()"));
    }
    if (loaded.value == LoadEnd::kReadError)
      return FailFile(FileReadDiagnostic(catalog_, InputPath(), SystemReason(loaded.error.value())), loaded.error.value());
    // A text, a picture or random bytes given by mistake: said so before the
    // score is opened, so that no score of that name is emptied or left
    // empty.
    if (!job_.toMidi && !zelk::HasMidiHeader(std::span<const uint8_t>(bytes_.data, bytes_.size))) {
      Failed(OtherDiagnostic(InputPath(), Text(Key("MSG_ZELK_C_OPENINFILE_NOTSMF"))), zelk::Failure::kNotMidiFile);
      return false;
    }
    return true;
  }

  // The score as messages show it and as the system knows it.
  std::string ScorePath() const { return job_.target == ScoreTarget::kTemporary ? job_.score : HostPath(job_.score); }

  bool OpenScore() {
    const std::string scorePath = ScorePath();
    if (target_ == ScoreTarget::kStandardOutput) {
      // The score keeps its CR LF on standard output too; notices and
      // diagnostics stay on standard error.
      std::setvbuf(stdout, nullptr, _IONBF, 0);
      zelk::detail::UseBinaryMode(stdout);
      Notice(Key("MSG_ZELK_C_OPENOUTFILE"), scorePath);
      stream_ = stdout;
      return true;
    }
    // Opening the score empties it: the input under another name, or any
    // other file the conversion would read as MIDI (zelk *.mid in a folder
    // of two), would be lost. Both are refused before anything is opened
    // for writing.
    const FileIdentity scoreIdentity = job_.scoreIsNew ? FileIdentity{} : IdentityOf(scorePath);
    if (scoreIdentity.known && !FromStandardInput() && scoreIdentity == IdentityOf(InputPath()))
      return Fail(FileOpenDiagnostic(catalog_, FileRole::kOutput, scorePath, Text(Key("MSG_ZELK_C_OPENOUTFILE_ISINPUT"))));
    // The way back writes a MIDI file: over one only where the user named
    // it as the output.
    if (scoreIdentity.known && !(job_.toMidi && job_.outputNamed) && HoldsMidiFile(scorePath))
      return Fail(
          FileOpenDiagnostic(catalog_, FileRole::kOutput, scorePath, Text(Key("MSG_ZELK_C_OPENOUTFILE_ISMIDI"))));
    if (target_ == ScoreTarget::kTemporary) {
      // What the one-file run would refuse: a score the user may not write
      // (a rename would replace it anyway), and what is no regular file (a
      // rename would replace the device or the named pipe).
      const HostResult<ScoreSlot> standing =
          job_.scoreIsNew ? HostResult<ScoreSlot>{ScoreSlot::kFree, {}} : ScoreSlotAt(scorePath);
      const ScoreSlot slot = standing.value;
      if (slot == ScoreSlot::kReadOnlyFile)
        return FailFile(
            FileOpenDiagnostic(catalog_, FileRole::kOutput, scorePath, SystemReason(standing.error.value())),
            standing.error.value());
      if (slot == ScoreSlot::kOther)
        return Fail(FileOpenDiagnostic(catalog_, FileRole::kOutput, scorePath, Text(Key("MSG_ZELK_C_OPENINFILE_NOTFILE"))));
      const std::string directory = DirectoryPart(scorePath);
      HostError failure =
          settings_.directories != nullptr ? settings_.directories->Make(directory) : MakeDirectories(directory);
      const bool made = !failure.failed();
      // A symbolic link at the score's name to a file is written through,
      // as the one-file run writes it: the file it leads to gets the
      // score, and the link stays.
      const std::string linked = LinkedFile(scorePath);
      const std::string file = linked.empty() ? scorePath : linked;
      if (made) failure = BeginScore(file, pending_);
      const int error = failure.value();
      if (made && !failure.failed()) {
        // Only what stands there now is ever replaced.
        pending_.standing = scoreIdentity;
        stream_ = pending_.stream;
      } else if (made && slot == ScoreSlot::kWritableFile && (error == EACCES || error == EPERM)) {
        // A score the user may write in a directory the user may not: no
        // new file can stand beside it, and it is written in place, as the
        // one-file run writes it.
        errno = 0;
        stream_ = IsDirectorySeparator('\\') ? OpenHostFile(file.c_str(), "wb") : std::fopen(file.c_str(), "wb");
        if (stream_ == nullptr) {
          const int openError = errno != 0 ? errno : EIO;
          return FailFile(FileOpenDiagnostic(catalog_, FileRole::kOutput, scorePath, SystemReason(openError)), openError);
        }
        std::setvbuf(stream_, nullptr, _IONBF, 0);
        target_ = ScoreTarget::kFile;
      } else {
        return FailFile(FileOpenDiagnostic(catalog_, FileRole::kOutput, scorePath, SystemReason(error)), error);
      }
    } else {
      const HostResult<std::FILE*> opened = OpenHostOutput(job_.score.c_str());
      if (opened.failed())
        return FailFile(FileOpenDiagnostic(catalog_, FileRole::kOutput, scorePath, SystemReason(opened.error.value())),
                        opened.error.value());
      stream_ = opened.value;
      // The conversion buffers the score itself and hands it over 256 KiB
      // at a time; a second buffer in the stream would only copy it once
      // more.
      std::setvbuf(stream_, nullptr, _IONBF, 0);
    }
    Notice(Key("MSG_ZELK_C_OPENOUTFILE"), scorePath);
    return true;
  }

  JobOutcome Convert() {
    const std::string inputPath = InputPath(), scorePath = ScorePath();
    zelk::Options own = settings_.switches;
    // The names the conversion's diagnostics give the files: as this host
    // knows them, as every other message gives them.
    own.inputName = Printable(inputPath);
    own.outputName = Printable(scorePath);
    own.catalog = &catalog_;
    const uint64_t limit = job_.limitByInput ? DefaultScoreLimit(bytes_.size, settings_.switches.trace) : job_.limit;
    uint64_t written = 0;
    // The stop is asked by the conversion also where it writes nothing for
    // long (a format 0 pass over a channel that has no events), possibly on
    // the threads of its passes side by side.
    std::atomic<bool> stopped{false};
    bool overLimit = false;
    int writeError = 0;
    const zelk::Sink sink = [&](std::string_view piece) {
      if (settings_.stopped && settings_.stopped()) {
        stopped.store(true);
        return false;
      }
      // The score stops where the next piece would pass the limit.
      if (limit != 0 && piece.size() > limit - written) return !(overLimit = true);
      errno = 0;
      if (std::fwrite(piece.data(), 1, piece.size(), stream_) != piece.size()) {
        writeError = errno != 0 ? errno : EIO;
        return false;
      }
      written += piece.size();
      return true;
    };
    zelk::StopAsked stop;
    if (settings_.stopped) {
      stop = [&] {
        if (!settings_.stopped()) return false;
        stopped.store(true);
        return true;
      };
    }
    const zelk::Result result =
        zelk::detail::ConvertOrEnd(std::span<const uint8_t>(bytes_.data, bytes_.size), own, sink, settings_.unwindless,
                                   stop);
    ReleaseInputBytes(bytes_);

    // The limit wins over a diagnostic that ends the same file: what was
    // written of the score is taken away.
    if (overLimit) {
      DropScore();
      outcome_.overLimit = true;
      return Failed(LimitDiagnostic(inputPath, limit));
    }
    if (stopped.load()) {
      DropScore();
      outcome_.ending = Ending::kNotConverted;
      return outcome_;
    }
    // Memory that ran out is no fault of the file: as anywhere else in the
    // job, its file is named, and an existing score kept.
    if (result.status == zelk::Status::kFatal && result.failure == zelk::Failure::kOutOfMemory) {
      const std::string operation = result.diagnostic.arguments.empty() ? "ConvertFile()" : result.diagnostic.arguments[0];
      return OutOfMemory(operation.c_str());
    }
    // A file cut short keeps the score up to the fault; its diagnostic
    // says more than a write error after it would.
    if (result.status == zelk::Status::kFatal) {
      CloseScore(true);
      return Failed(result.diagnostic, result.failure);
    }
    if (writeError != 0) {
      DropScoreIfTemporary();
      return FailedFile(FileWriteDiagnostic(scorePath, SystemReason(writeError)), writeError);
    }
    if (!CloseScore()) return outcome_;
    outcome_.ending = Ending::kConverted;
    return outcome_;
  }

  // The way back: the score read in pieces and compiled whole (only the
  // file being built is held) before the MIDI file is opened, so that a bad
  // score leaves no file and an older file of the name keeps its bytes;
  // then the file written, or taken away again if it cannot be.
  JobOutcome CompileScore() {
    const std::string inputPath = InputPath();
    zelk::Options own = settings_.switches;
    own.inputName = Printable(inputPath);
    own.outputName = Printable(ScorePath());
    own.catalog = &catalog_;
    zelk::detail::UseBinaryMode(scoreInput_);
    // The score's pieces, read as the compiler asks; a read error or a stop
    // ends the score there, and is said instead of anything the compiler
    // makes of its end.
    int readError = 0;
    bool stopped = false;
    auto source = [&](char* buffer, std::size_t size) -> std::size_t {
      for (;;) {
        if (readError != 0 || stopped) return 0;
        if (settings_.stopped && settings_.stopped()) {
          stopped = true;
          return 0;
        }
        errno = 0;
        const std::size_t got = std::fread(buffer, 1, size, scoreInput_);
        if (!std::ferror(scoreInput_)) return got;
        if (errno != EINTR) {
          readError = errno != 0 ? errno : EIO;
          return 0;
        }
        std::clearerr(scoreInput_);
        if (got > 0) return got;
      }
    };
    // The whole score compiled: its file within the limit, then opened.
    bool opened = false;
    auto compiled = [&](uint64_t size) {
      if (readError != 0 || stopped) return false;
      CloseScoreInput();
      const uint64_t limit = job_.limitByInput ? DefaultScoreLimit(size, false) : job_.limit;
      if (limit != 0 && size > limit) {
        outcome_.overLimit = true;
        Failed(LimitDiagnostic(inputPath, limit));
        return false;
      }
      if (settings_.stopped && settings_.stopped()) {
        outcome_.ending = Ending::kNotConverted;
        return false;
      }
      stage_ = "OpenOutFile()";
      opened = OpenScore();
      return opened;
    };
    int writeError = 0;
    auto sink = [&](std::string_view piece) {
      errno = 0;
      if (std::fwrite(piece.data(), 1, piece.size(), stream_) == piece.size()) return true;
      writeError = errno != 0 ? errno : EIO;
      return false;
    };
    const zelk::ScoreResult result = zelk::ToMidi(source, own, sink, compiled);
    CloseScoreInput();
    if (stopped) {
      outcome_.ending = Ending::kNotConverted;
      return outcome_;
    }
    if (readError != 0) return FailedFile(FileReadDiagnostic(catalog_, inputPath, SystemReason(readError)), readError);
    if (result.status == zelk::Status::kFatal && result.failure == zelk::Failure::kOutOfMemory)
      return OutOfMemory("ToMidi()");
    if (result.status == zelk::Status::kFatal) return Failed(result.diagnostic, result.failure);
    if (!opened) return outcome_;  // over the limit, stopped, or the file not opened: said so
    if (writeError != 0) {
      DropScore();
      return FailedFile(FileWriteDiagnostic(ScorePath(), SystemReason(writeError)), writeError);
    }
    if (!CloseScore()) {
      if (target_ == ScoreTarget::kFile) std::remove(ScorePath().c_str());
      return outcome_;
    }
    outcome_.ending = Ending::kConverted;
    return outcome_;
  }

  void CloseScoreInput() {
    if (scoreInput_ != nullptr && scoreInput_ != stdin) std::fclose(scoreInput_);
    scoreInput_ = nullptr;
  }

  // The score closed (a failed write may show only then) and, when written
  // under a temporary name, put in place; `cutShort`, the part of a file cut
  // short, dated long before any input there, so that --update converts its
  // input again and reports its fault again rather than count the part as
  // up to date. False, with the failure, when anything written was lost.
  bool CloseScore(bool cutShort = false) {
    static constexpr FileTime kLongAgo{};  // 1970-01-01
    const std::string scorePath = ScorePath();
    if (target_ == ScoreTarget::kTemporary) {
      stream_ = nullptr;
      if (const HostError failed = CommitScore(pending_, settings_.durable, cutShort ? &kLongAgo : nullptr);
          failed.failed())
        return FailFile(FileWriteDiagnostic(scorePath, SystemReason(failed.value())), failed.value());
      return true;
    }
    if (target_ == ScoreTarget::kStandardOutput) {
      stream_ = nullptr;
      errno = 0;
      if (std::fflush(stdout) != 0) {
        const int flushError = errno != 0 ? errno : EIO;
        return FailFile(FileWriteDiagnostic(scorePath, SystemReason(flushError)), flushError);
      }
      return true;
    }
    errno = 0;
    const bool closed = std::fclose(stream_) == 0;
    const int closeError = errno;
    stream_ = nullptr;
    if (!closed) {
      const int why = closeError != 0 ? closeError : EIO;
      return FailFile(FileWriteDiagnostic(scorePath, SystemReason(why)), why);
    }
    return true;
  }

  void DropScoreIfTemporary() {
    if (target_ == ScoreTarget::kTemporary) {
      DiscardScore(pending_);
      stream_ = nullptr;
    }
  }

  // What was written of a score that stopped is taken away, and nothing
  // else: the file is removed only when the score's name is the regular
  // file this run created or emptied; a regular file reached through a link
  // is emptied again, the link kept; a device or a named pipe is left as it
  // is.
  void DropScore() {
    if (target_ == ScoreTarget::kTemporary) return DropScoreIfTemporary();
    if (target_ == ScoreTarget::kStandardOutput) return;
    const std::string scorePath = ScorePath();
    const StreamKind kind = KindOfStream(stream_, scorePath);
    if (kind == StreamKind::kFileThroughLink) EmptyStream(stream_);
    std::fclose(stream_);
    stream_ = nullptr;
    if (kind == StreamKind::kNamedFile) std::remove(scorePath.c_str());
  }

  const Job& job_;
  const JobSettings& settings_;
  const zelk::Catalog& catalog_;
  const NoticeSink& notice_;
  std::string inputName_;  // the name opened: the job's input, or without its final "."
  ScoreTarget target_;     // the job's, or kFile for a score written in place (OpenScore)
  const char* stage_ = "OpenInFile()";  // the step under way, for a want of memory
  InputBytes bytes_;
  std::FILE* scoreInput_ = nullptr;  // the way back: the score, read in pieces
  PendingScore pending_;
  std::FILE* stream_ = nullptr;
  JobOutcome outcome_;
};

}  // namespace

JobOutcome RunJob(const Job& job, const JobSettings& settings, const NoticeSink& notice) {
#if defined(__cpp_exceptions)
  try {
    Runner runner(job, settings, notice);
    return runner.Run();
  } catch (const std::bad_alloc&) {
    // No memory even for the job's own names: failed, with nothing to say.
    JobOutcome outcome;
    outcome.ending = Ending::kFailed;
    outcome.failure = zelk::Failure::kOutOfMemory;
    return outcome;
  }
#else
  Runner runner(job, settings, notice);
  return runner.Run();
#endif
}
