// The module's conversions, without Python.

#include "outcome.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "frontend/compose_path.h"
#include "frontend/progress.h"
#include "messages/message_keys.h"
#include "platform/host_files.h"
#include "platform/input_bytes.h"

using zelk::detail::Key;

namespace {

// Loaded once, at import, before any conversion reads it.
zelk::Catalog moduleCatalog;

// The program name every message begins with.
constexpr std::string_view kProgramName = "zelk";

// Files are read, never mapped: a mapped file that another process cuts
// short would end the interpreter with a bus error.
constexpr std::size_t kNeverMap = SIZE_MAX;

constexpr std::size_t kReserveAtMost = std::size_t{64} << 20;

Outcome Failed(Kind kind, zelk::Diagnostic diagnostic, std::string score = {}) {
  Outcome outcome;
  outcome.kind = kind;
  outcome.diagnostic = std::move(diagnostic);
  outcome.score = std::move(score);
  return outcome;
}

// Which failure a result is.
Kind KindOf(const zelk::Result& result) {
  switch (result.failure) {
    case zelk::Failure::kNone: return Kind::kOk;
    case zelk::Failure::kNotMidiFile: return Kind::kNotMidiFile;
    case zelk::Failure::kInputEnded: return Kind::kTruncated;
    case zelk::Failure::kUndefinedEvent: return Kind::kUndefinedEvent;
    case zelk::Failure::kWriteError: return Kind::kFile;
    // The module's own sinks only append to a string: what they throw is
    // std::bad_alloc.
    case zelk::Failure::kOutOfMemory:
    case zelk::Failure::kSinkError:
    case zelk::Failure::kSinkStopped: break;
  }
  return Kind::kOutOfMemory;
}

zelk::Diagnostic NotMidiFile(const std::string& name) {
  return {Key("MSG_ZELK_C_ERR_OTHER"), {name, moduleCatalog.Text(Key("MSG_ZELK_C_OPENINFILE_NOTSMF"))}};
}

zelk::Diagnostic ScoreLimit(const std::string& name, uint64_t limit) {
  return {Key("MSG_ZELK_C_ERR_SCORELIMIT"), {name, ExactSize(limit)}};
}

zelk::Diagnostic InputNotOpened(const std::string& name, int error) {
  return {Key("MSG_ZELK_C_ERR_INFILEOPEN"), {name, SystemReason(error)}};
}

struct ClosedOnExit {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using Stream = std::unique_ptr<std::FILE, ClosedOnExit>;

struct HeldInput {
  InputBytes bytes;
  ~HeldInput() { ReleaseInputBytes(bytes); }
  std::span<const uint8_t> Span() const { return {bytes.data, bytes.size}; }
};

}  // namespace

const char* KindClassName(Kind kind) {
  switch (kind) {
    case Kind::kOk: break;
    case Kind::kNotMidiFile: return "NotMidiFileError";
    case Kind::kTruncated: return "TruncatedInputError";
    case Kind::kUndefinedEvent: return "UndefinedEventError";
    case Kind::kScoreLimit: return "ScoreLimitError";
    case Kind::kOutOfMemory: return "OutOfMemoryError";
    case Kind::kFile: return "FileError";
  }
  return "Error";
}

Outcome OutOfMemory(const char* operation) {
  return Failed(Kind::kOutOfMemory, {Key("MSG_ZELK_C_ERR_MEMORY"), {operation}});
}

const zelk::Catalog& ModuleCatalog() { return moduleCatalog; }

void LoadModuleCatalog(const std::string& path) { moduleCatalog = zelk::Catalog::Load(path.c_str()); }

std::string FormatOutcome(const Outcome& outcome) {
  return zelk::FormatDiagnostic(outcome.diagnostic, moduleCatalog, kProgramName);
}

Outcome ConvertBytes(std::span<const uint8_t> input, const Switches& switches, std::string name,
                     const std::atomic<bool>* stop) {
  zelk::Options options = switches.options;
  options.inputName = std::move(name);
  Outcome outcome;
  // Room for a score of the common size at once (a few times the input):
  // the score is not copied again and again as it grows. Memory not written
  // is only reserved.
  outcome.score.reserve(std::min(input.size() * 8 + 4096, kReserveAtMost));
  zelk::Result result;
  bool overLimit = false;
  const uint64_t limit = switches.maxScore;
  if (limit == 0 && stop == nullptr) {
    result = zelk::Convert(input, options, outcome.score);
  } else {
    // The score stops where the next piece would pass the limit, as the
    // command line's --max-score stops it.
    result = zelk::Convert(input, options, [&](std::string_view piece) {
      if (stop != nullptr && stop->load(std::memory_order_relaxed)) return false;
      if (limit != 0 && piece.size() > limit - outcome.score.size()) return !(overLimit = true);
      outcome.score.append(piece);
      return true;
    });
  }
  if (overLimit) return Failed(Kind::kScoreLimit, ScoreLimit(options.inputName, limit), std::move(outcome.score));
  outcome.kind = KindOf(result);
  outcome.diagnostic = std::move(result.diagnostic);
  if (outcome.kind == Kind::kOutOfMemory && outcome.diagnostic.key.empty())
    outcome.diagnostic = OutOfMemory("convert").diagnostic;
  return outcome;
}

Outcome ConvertPath(const std::string& path, const Switches& switches, const std::atomic<bool>* stop) {
  errno = 0;
  Stream stream(std::fopen(path.c_str(), "rb"));
  if (!stream) return Failed(Kind::kFile, InputNotOpened(path, errno != 0 ? errno : EIO));
  struct stat status;
  if (fstat(fileno(stream.get()), &status) == 0 && S_ISDIR(status.st_mode))
    return Failed(Kind::kFile, InputNotOpened(path, EISDIR));
  HeldInput input;
  if (!LoadInputBytes(stream.get(), input.bytes, kNeverMap)) return OutOfMemory("OpenInFile()");
  stream.reset();
  return ConvertBytes(input.Span(), switches, path, stop);
}

namespace {

// A score name that is a directory, or ends in a separator, stands for the
// default score name inside it.
std::string ScoreInDirectory(const std::string& directory, const std::string& input) {
  std::string dir = directory;
  if (!EndsInSeparator(dir.c_str())) dir += '\\';
  return ComposePath(dir.c_str(), input.c_str(), "*.zlk", 0);
}

bool NamesDirectory(const std::string& name) { return EndsInSeparator(name.c_str()) || IsDirectory(name.c_str()); }

// The names of `zelk first [second]`.
void ComposeNames(const std::string& first, const std::optional<std::string>& second, std::string& input,
                  std::string& score) {
  input = ComposePath(first.c_str(), first.c_str(), "*.mid", 1);
  if (!second) score = ComposePath("", first.c_str(), "*.zlk", 0);
  else if (IsOtherFile(second->c_str())) score = *second;
  else if (NamesDirectory(*second)) score = ScoreInDirectory(*second, first);
  else score = ComposePath(second->c_str(), second->c_str(), "*.zlk", 1);
  if (IsDirectory(score.c_str())) score = ScoreInDirectory(score, first);
}

// "song." opens "song" when no file is named "song." itself.
std::FILE* OpenWithoutDot(std::string& name, int error) {
  const std::size_t n = name.size();
  if (error != ENOENT || n < 2 || name[n - 1] != '.') return nullptr;
  const char before = name[n - 2];
  if (before == '.' || before == '/' || before == '\\' || before == ':') return nullptr;
  const std::string bare = name.substr(0, n - 1);
  int bareError = 0;
  std::FILE* stream = OpenHostInput(bare.c_str(), bareError);
  if (stream != nullptr) name = bare;
  return stream;
}

}  // namespace

Outcome ConvertNamedFile(const std::string& first, const std::optional<std::string>& second, const Switches& switches,
                         std::string& written) {
  std::string inName, outName;
  ComposeNames(first, second, inName, outName);
  int error = 0;
  Stream in(OpenHostInput(inName.c_str(), error));
  if (!in) in.reset(OpenWithoutDot(inName, error));
  if (!in) {
    const std::string bare = ComposePath(first.c_str(), first.c_str(), nullptr, 1);
    if (error == ENOENT && bare != inName && FileExists(bare.c_str()) && !IsDirectory(bare.c_str()))
      return Failed(Kind::kFile, {Key("MSG_ZELK_C_ERR_INFILEOPEN_NOEXT"),
                                  {HostPath(inName), SystemReason(error), HostPath(bare), HostPath(bare)}});
    return Failed(Kind::kFile, InputNotOpened(HostPath(inName), error));
  }
  HeldInput input;
  if (!LoadInputBytes(in.get(), input.bytes, kNeverMap)) return OutOfMemory("OpenInFile()");
  in.reset();
  const std::string shownIn = HostPath(inName), shownOut = HostPath(outName);
  // A text, a picture or random bytes given by mistake: said so before the
  // score is opened, so that no score of that name is emptied.
  if (!zelk::HasMidiHeader(input.Span())) return Failed(Kind::kNotMidiFile, NotMidiFile(shownIn));
  // Opening the score empties it: the input under another name, or any
  // other MIDI file, would be lost.
  const char* refusal = nullptr;
  if (IsSameFile(inName.c_str(), outName.c_str())) refusal = Key("MSG_ZELK_C_OPENOUTFILE_ISINPUT");
  else if (StartsAsMidiFile(shownOut)) refusal = Key("MSG_ZELK_C_OPENOUTFILE_ISMIDI");
  if (refusal != nullptr)
    return Failed(Kind::kFile, {Key("MSG_ZELK_C_ERR_OUTFILEOPEN"), {shownOut, moduleCatalog.Text(refusal)}});
  errno = 0;
  Stream out(OpenHostFile(outName.c_str(), "wb"));
  if (!out)
    return Failed(Kind::kFile, {Key("MSG_ZELK_C_ERR_OUTFILEOPEN"), {shownOut, SystemReason(errno ? errno : EIO)}});
  std::setvbuf(out.get(), nullptr, _IONBF, 0);
  zelk::Options options = switches.options;
  options.inputName = shownIn;
  options.outputName = shownOut;
  const uint64_t limit = switches.maxScore;
  uint64_t length = 0;
  bool overLimit = false;
  int writeError = 0;
  zelk::Result result;
  if (limit == 0) {
    result = zelk::Convert(input.Span(), options, out.get());
  } else {
    result = zelk::Convert(input.Span(), options, [&](std::string_view piece) {
      if (piece.size() > limit - length) return !(overLimit = true);
      errno = 0;
      if (std::fwrite(piece.data(), 1, piece.size(), out.get()) != piece.size()) {
        writeError = errno != 0 ? errno : EIO;
        return false;
      }
      length += piece.size();
      return true;
    });
  }
  errno = 0;
  const bool closed = std::fclose(out.release()) == 0;
  const int closeError = errno != 0 ? errno : EIO;
  written = shownOut;
  if (writeError != 0)
    return Failed(Kind::kFile, {Key("MSG_ZELK_C_ERR_FILEWRITE"), {shownOut, SystemReason(writeError)}});
  if (overLimit) {
    // What was written of a score stopped at the limit is removed, when it
    // is a file of its own (not a device or a pipe named as the score).
    if (IsRegularFile(outName.c_str())) std::remove(shownOut.c_str());
    return Failed(Kind::kScoreLimit, ScoreLimit(shownIn, limit));
  }
  if (!result.ok()) return Failed(KindOf(result), std::move(result.diagnostic));
  if (!closed) return Failed(Kind::kFile, {Key("MSG_ZELK_C_ERR_FILEWRITE"), {shownOut, SystemReason(closeError)}});
  return Outcome{};
}
