// The library's entry points of the way back (zelk::ToMidi, zelk/zelk.h):
// the score compiled whole, then the file handed to the caller's sink in
// pieces.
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

// The score compiled by `compiler`, or the result that says where it is not
// one, or that memory ran out (as a conversion's does: ToMidi() for the
// operation).
template <typename Score>
bool Compile(Score& score, const zelk::Options& options, ScoreCompiler& compiler, zelk::ScoreResult& result) {
  // Filled by the compiler only when it returns false. The template lets the text and the
  // ScoreInput overloads of ScoreCompiler::Compile share one translation into a result.
  ScoreFault fault;
#if defined(__cpp_exceptions)
  // Only std::bad_alloc becomes a result here; any other exception that leaves the compile goes on
  // to the caller of ToMidi.
  try {
    if (compiler.Compile(score, fault)) return true;
  } catch (const std::bad_alloc&) {
    result.status = zelk::Status::kFatal;
    result.failure = zelk::Failure::kOutOfMemory;
    result.diagnostic = {Key("MSG_ZELK_C_ERR_MEMORY"), {"ToMidi()"}};
    return false;
  }
#else
  if (compiler.Compile(score, fault)) return true;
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

// The compiled file handed to `sink` in pieces.
void HandOut(const ScoreCompiler& compiler, const zelk::Sink& sink, zelk::ScoreResult& result) {
  // Returning false makes WriteFile stop, so `whole` is false just when the sink threw or refused
  // a piece, and the status is already set by then.
  const bool whole = compiler.WriteFile([&](std::string_view piece) {
    bool taken = false;
#if defined(__cpp_exceptions)
    try {
      taken = sink(piece);
    } catch (...) {
      result.status = zelk::Status::kSinkError;
      result.failure = zelk::Failure::kSinkError;
      // Kept for the caller instead of being thrown through WriteFile.
      result.sinkException = std::current_exception();
      return false;
    }
#else
    taken = sink(piece);
#endif
    if (!taken) {
      result.status = zelk::Status::kSinkStopped;
      result.failure = zelk::Failure::kSinkStopped;
      return false;
    }
    // Counted after the sink has taken the piece. If it takes two full pieces of 262144 bytes and
    // refuses the third, bytesWritten is 524288 and the score partial; if it refuses the first, 0
    // and not partial.
    result.bytesWritten += piece.size();
    return true;
  });
  if (!whole) result.partialScore = result.bytesWritten > 0;
}

// A caller's source as the compiler reads it.
class SourceInput final : public ScoreInput {
 public:
  explicit SourceInput(const zelk::ScoreSource& source) : source_(source) {}
  std::size_t Read(char* into, std::size_t most) override {
    const std::size_t got = source_(into, most);
    // A source that claims more than it was asked for is held to `most`, so the compiler never
    // counts bytes beyond its buffer.
    return got < most ? got : most;
  }

 private:
  // A reference, so the caller's source must outlive this object.
  const zelk::ScoreSource& source_;
};

}  // namespace
}  // namespace zelk::detail

using namespace zelk::detail;

zelk::ScoreResult zelk::ToMidi(std::string_view score, const Options& options, const Sink& sink) {
  ScoreResult result;
  ScoreCompiler compiler;
  // The sink sees nothing until the whole score has compiled, so a bad score leaves it uncalled.
  if (!Compile(score, options, compiler, result)) return result;
  HandOut(compiler, sink, result);
  return result;
}

zelk::ScoreResult zelk::ToMidi(std::string_view score, const Options& options, std::FILE* out) {
  UseBinaryMode(out);
  ScoreResult result;
  ScoreCompiler compiler;
  if (!Compile(score, options, compiler, result)) return result;
  const uint64_t size = compiler.FileSize();
  compiler.WriteFile([&](std::string_view piece) {
    const std::size_t written = std::fwrite(piece.data(), 1, piece.size(), out);
    // A short write counts too, unlike a piece that a sink refuses.
    result.bytesWritten += written;
    return written == piece.size();
  });
  errno = 0;
  // A full count only shows that the stream took the bytes; some may still sit in its buffer, and
  // a full disk can show up first at the flush.
  if (result.bytesWritten != size || std::fflush(out) != 0) {
    const int error = errno != 0 ? errno : EIO;
    result.status = Status::kWriteError;
    result.failure = Failure::kWriteError;
    result.diagnostic = {Key("MSG_ZELK_C_ERR_FILEWRITE"), {options.outputName, std::strerror(error)}};
    result.partialScore = result.bytesWritten > 0;
  }
  return result;
}

zelk::ScoreResult zelk::ToMidi(std::string_view score, const Options& options, std::string& midi) {
  ScoreResult result;
  ScoreCompiler compiler;
  if (!Compile(score, options, compiler, result)) return result;
  const std::size_t before = midi.size();
#if defined(__cpp_exceptions)
  try {
#endif
    // One allocation up front for the whole file, so the appends below need not grow the string.
    midi.reserve(before + compiler.FileSize());
    compiler.WriteFile([&](std::string_view piece) {
      midi.append(piece);
      return true;
    });
#if defined(__cpp_exceptions)
  } catch (const std::bad_alloc&) {
    // Drops whatever was appended, so the caller's earlier contents stand alone again.
    midi.resize(before);
    result.status = Status::kFatal;
    result.failure = Failure::kOutOfMemory;
    result.diagnostic = {Key("MSG_ZELK_C_ERR_MEMORY"), {"ToMidi()"}};
    return result;
  }
#endif
  result.bytesWritten = midi.size() - before;
  return result;
}

zelk::ScoreResult zelk::ToMidi(const ScoreSource& source, const Options& options, const Sink& sink,
                               const std::function<bool(uint64_t bytes)>& compiled) {
  ScoreResult result;
  SourceInput input(source);
  ScoreCompiler compiler;
  if (!Compile(input, options, compiler, result)) return result;
  // An empty `compiled` is passed over. Otherwise it learns the size before the first byte goes
  // out, and can still refuse with bytesWritten at 0.
  if (compiled && !compiled(compiler.FileSize())) {
    result.status = Status::kSinkStopped;
    result.failure = Failure::kSinkStopped;
    return result;
  }
  HandOut(compiler, sink, result);
  return result;
}
