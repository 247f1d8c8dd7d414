// The module's conversions, without Python.

#include "outcome.h"


#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "job/diagnostics.h"
#include "job/job.h"
#include "job/plan.h"
#include "job/request.h"
#include "platform/host_error.h"
#include "platform/host_paths.h"
#include "platform/input_bytes.h"

using zelk::detail::InputBytes;
using zelk::detail::InputKind;
using zelk::detail::LoadEnd;
using zelk::detail::LoadInputBytes;
using zelk::detail::OpenInput;
using zelk::detail::ReleaseInputBytes;

namespace {

// Loaded once, at import, before any conversion reads it.
zelk::Catalog moduleCatalog;

// The program name every message begins with.
constexpr std::string_view kProgramName = "zelk";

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
    case zelk::Failure::kBadScore: return Kind::kBadScore;
    // The module's own sinks only append to a string: what they throw is
    // std::bad_alloc.
    case zelk::Failure::kOutOfMemory:
    case zelk::Failure::kSinkError:
    case zelk::Failure::kSinkStopped: break;
  }
  return Kind::kOutOfMemory;
}

Outcome FileFailed(zelk::Diagnostic diagnostic, int error) {
  Outcome outcome = Failed(Kind::kFile, std::move(diagnostic));
  outcome.error = error;
  return outcome;
}

zelk::Diagnostic InputNotOpened(const std::string& name, int error) {
  return FileOpenDiagnostic(moduleCatalog, FileRole::kInput, name, SystemReason(error));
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

Outcome OutOfMemory(const char* operation) { return Failed(Kind::kOutOfMemory, MemoryDiagnostic(operation)); }

const zelk::Catalog& ModuleCatalog() { return moduleCatalog; }

void LoadModuleCatalog(const std::string& path) { moduleCatalog = zelk::Catalog::Load(path.c_str()); }

std::string FormatOutcome(const Outcome& outcome) {
  return DiagnosticText(outcome.diagnostic, moduleCatalog, kProgramName);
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
    // The stop is asked also where the conversion writes nothing for long.
    zelk::StopAsked stopAsked;
    if (stop != nullptr) stopAsked = [stop] { return stop->load(std::memory_order_relaxed); };
    result = zelk::Convert(
        input, options,
        [&](std::string_view piece) {
          if (limit != 0 && piece.size() > limit - outcome.score.size()) return !(overLimit = true);
          outcome.score.append(piece);
          return true;
        },
        stopAsked);
  }
  if (overLimit)
    return Failed(Kind::kScoreLimit, ScoreLimitDiagnostic(options.inputName, limit), std::move(outcome.score));
  outcome.kind = KindOf(result);
  outcome.diagnostic = std::move(result.diagnostic);
  if (outcome.kind == Kind::kOutOfMemory && outcome.diagnostic.key.empty())
    outcome.diagnostic = OutOfMemory("convert").diagnostic;
  return outcome;
}

Outcome ScoreToMidi(std::string_view score, std::string name, uint64_t& line, uint64_t& column) {
  zelk::Options options;
  options.inputName = std::move(name);
  options.catalog = &moduleCatalog;
  Outcome outcome;
  const zelk::ScoreResult result = zelk::ToMidi(score, options, outcome.score);
  line = result.line;
  column = result.column;
  outcome.kind = KindOf(result);
  outcome.diagnostic = result.diagnostic;
  if (outcome.kind == Kind::kOutOfMemory && outcome.diagnostic.key.empty())
    outcome.diagnostic = OutOfMemory("to_midi").diagnostic;
  if (outcome.kind != Kind::kOk) std::string().swap(outcome.score);
  return outcome;
}

Outcome ConvertPath(const std::string& path, const Switches& switches, const std::atomic<bool>* stop,
                    const std::string& givenName) {
  const std::string& name = givenName.empty() ? path : givenName;
  const HostResult<std::FILE*> opened = OpenInput(path.c_str(), InputKind::kAnyButDirectory);
  if (opened.failed()) return FileFailed(InputNotOpened(name, opened.error.value()), opened.error.value());
  Stream stream(opened.value);
  HeldInput input;
  const HostResult<LoadEnd> loaded = LoadInputBytes(
      stream.get(), input.bytes, [stop] { return stop != nullptr && stop->load(std::memory_order_relaxed); });
  // Stopped: convert_many was let go, and no one reads this outcome.
  if (loaded.value == LoadEnd::kStopped) return Outcome{};
  if (loaded.value == LoadEnd::kNoMemory) return OutOfMemory("OpenInFile()");
  if (loaded.value == LoadEnd::kReadError) {
    const int readError = loaded.error.value();
    return FileFailed(FileReadDiagnostic(moduleCatalog, name, SystemReason(readError)), readError);
  }
  stream.reset();
  return ConvertBytes(input.Span(), switches, name, stop);
}

namespace {

// Which failure a job's outcome is.
Kind KindOfJob(const JobOutcome& outcome) {
  if (outcome.overLimit) return Kind::kScoreLimit;
  switch (outcome.failure) {
    case zelk::Failure::kNotMidiFile: return Kind::kNotMidiFile;
    case zelk::Failure::kInputEnded: return Kind::kTruncated;
    case zelk::Failure::kUndefinedEvent: return Kind::kUndefinedEvent;
    case zelk::Failure::kOutOfMemory: return Kind::kOutOfMemory;
    default: return Kind::kFile;
  }
}

}  // namespace

Outcome ConvertNamedFile(const std::string& first, const std::optional<std::string>& second, const Switches& switches,
                         std::string& written) {
  // The command line's own way: the request of `zelk first [second]`, its
  // plan of one job, and the job.
  Request request;
  request.conversion = switches.options;
  request.names = {first};
  if (second) request.names.push_back(*second);
  request.scoreLimit = switches.maxScore;
  request.scoreLimitGiven = switches.maxScore != 0;
  const Plan plan = MakePlan(request, moduleCatalog);
  // What stops a plan before its job is a name refused.
  if (plan.end.kind == EarlyEnd::Kind::kDiagnostic) return Failed(Kind::kFile, plan.end.diagnostic);
  // A folder, which the command line converts file by file.
  if (plan.collection || plan.items.size() != 1)
    return Failed(Kind::kFile,
                  FileOpenDiagnostic(moduleCatalog, FileRole::kInput, HostPath(first), SystemReason(EISDIR)));
  const Job job = JobOf(plan, 0);
  JobSettings settings;
  settings.catalog = &moduleCatalog;
  settings.switches = switches.options;
  const JobOutcome outcome = RunJob(job, settings, nullptr);
  written = HostPath(job.score);
  if (outcome.ending == Ending::kConverted) return Outcome{};
  Outcome failed = Failed(KindOfJob(outcome), outcome.diagnostic);
  if (failed.kind == Kind::kFile) failed.error = outcome.error;
  return failed;
}
