// The library's entry points of the way back (zelk::ToMidi, zelk/zelk.h):
// the score compiled whole, then the file handed to the caller's sink.
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "messages/message_keys.h"
#include "platform/library_host.h"
#include "score/score_reader.h"
#include "zelk/zelk.h"

namespace zelk::detail {
namespace {

constexpr std::size_t kPiece = std::size_t{256} << 10;

// The score compiled into `midi`, or the result that says where it is not
// one, or that memory ran out (as a conversion's does: ToMidi() for the
// operation).
bool Compile(std::string_view score, const zelk::Options& options, std::string& midi, zelk::ScoreResult& result) {
  ScoreFault fault;
#if defined(__cpp_exceptions)
  try {
    if (CompileScore(score, midi, fault)) return true;
  } catch (const std::bad_alloc&) {
    midi.clear();
    result.status = zelk::Status::kFatal;
    result.failure = zelk::Failure::kOutOfMemory;
    result.diagnostic = {Key("MSG_ZELK_C_ERR_MEMORY"), {"ToMidi()"}};
    return false;
  }
#else
  if (CompileScore(score, midi, fault)) return true;
#endif
  result.status = zelk::Status::kFatal;
  result.failure = zelk::Failure::kBadScore;
  result.line = fault.line;
  result.column = fault.column;
  result.diagnostic = {Key("MSG_ZELK_C_ERR_OTHER"),
                       {options.inputName + ":" + std::to_string(fault.line) + ":" + std::to_string(fault.column),
                        fault.expected}};
  return false;
}

}  // namespace
}  // namespace zelk::detail

using namespace zelk::detail;

zelk::ScoreResult zelk::ToMidi(std::string_view score, const Options& options, const Sink& sink) {
  ScoreResult result;
  std::string midi;
  if (!Compile(score, options, midi, result)) return result;
  for (std::size_t at = 0; at < midi.size(); at += kPiece) {
    const std::string_view piece = std::string_view(midi).substr(at, kPiece);
    bool taken = false;
#if defined(__cpp_exceptions)
    try {
      taken = sink(piece);
    } catch (...) {
      result.status = Status::kSinkError;
      result.failure = Failure::kSinkError;
      result.sinkException = std::current_exception();
      result.partialScore = result.bytesWritten > 0;
      return result;
    }
#else
    taken = sink(piece);
#endif
    if (!taken) {
      result.status = Status::kSinkStopped;
      result.failure = Failure::kSinkStopped;
      result.partialScore = result.bytesWritten > 0;
      return result;
    }
    result.bytesWritten += piece.size();
  }
  return result;
}

zelk::ScoreResult zelk::ToMidi(std::string_view score, const Options& options, std::FILE* out) {
  UseBinaryMode(out);
  ScoreResult result;
  std::string midi;
  if (!Compile(score, options, midi, result)) return result;
  const std::size_t written = std::fwrite(midi.data(), 1, midi.size(), out);
  result.bytesWritten = written;
  errno = 0;
  if (written != midi.size() || std::fflush(out) != 0) {
    const int error = errno != 0 ? errno : EIO;
    result.status = Status::kWriteError;
    result.failure = Failure::kWriteError;
    result.diagnostic = {Key("MSG_ZELK_C_ERR_FILEWRITE"), {options.outputName, std::strerror(error)}};
    result.partialScore = written > 0;
  }
  return result;
}

zelk::ScoreResult zelk::ToMidi(std::string_view score, const Options& options, std::string& midi) {
  ScoreResult result;
  std::string made;
  if (!Compile(score, options, made, result)) return result;
  result.bytesWritten = made.size();
  if (midi.empty()) midi = std::move(made);
  else midi += made;
  return result;
}
