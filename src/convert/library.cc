// The library's entry points (zelk/zelk.h): one ConversionContext per call,
// and the caller's sink behind its writer.
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "convert/convert.h"
#include "messages/message_keys.h"
#include "platform/library_host.h"
#include "platform/side_by_side.h"

namespace zelk::detail {

ConversionOptions ConversionOptionsOf(std::span<const uint8_t> input, const zelk::Options& options) {
  ConversionOptions c;
  c.optDirect = options.direct ? 1 : 0;
  c.optLongForm = options.longForm ? 1 : 0;
  c.modeMask = options.modeMask;
  c.optVerbose = options.verbose ? 1 : 0;
  c.optTrace = options.trace ? 1 : 0;
  c.inName = options.inputName.c_str();
  c.inData = input.empty() ? nullptr : input.data();
  c.inSize = input.size();
  c.catalog = options.catalog;
  c.passThreads = SideBySideThreads();
  c.passThreadsFrom = SideBySideFrom();
  return c;
}

namespace {

struct SinkTarget {
  const zelk::Sink* sink;
  ConversionContext* context;
};

// An empty stop is none.
const zelk::StopAsked* StopOf(const zelk::StopAsked& stop) { return stop ? &stop : nullptr; }

bool WriteToSink(void* target, const char* bytes, std::size_t count) {
  auto* t = static_cast<SinkTarget*>(target);
  t->context->AskForStop();
#if defined(__cpp_exceptions)
  // The sink's own exception, std::bad_alloc included, is the sink's: it is
  // handed back to the caller, never taken for the conversion's.
  bool taken = false;
  try {
    taken = (*t->sink)(std::string_view(bytes, count));
  } catch (...) {
    return t->context->StopForSinkError(std::current_exception());
  }
#else
  const bool taken = (*t->sink)(std::string_view(bytes, count));
#endif
  if (taken) return true;
  return t->context->StopForSink();
}

bool WriteToStream(void* stream, const char* bytes, std::size_t count) {
  return std::fwrite(bytes, 1, count, static_cast<std::FILE*>(stream)) == count;
}

bool AppendToString(void* score, const char* bytes, std::size_t count) {
  static_cast<std::string*>(score)->append(bytes, count);
  return true;
}

// A stream that failed to take the score: the score is lost whatever else
// happened, unless the conversion already ended with its own diagnostic. The
// diagnostic gives the score's name and the system's reason (errno of the
// failed write or flush).
void NoteWriteError(zelk::Result& result, const zelk::Options& options, int error) {
  if (result.status != zelk::Status::kOk) return;
  result.status = zelk::Status::kWriteError;
  result.failure = zelk::Failure::kWriteError;
  result.diagnostic = {Key("MSG_ZELK_C_ERR_FILEWRITE"), {options.outputName, std::strerror(error != 0 ? error : EIO)}};
  result.partialScore = result.bytesWritten > 0;
}

// No memory for the conversion's context itself: the conversion ends as it
// does when memory runs out inside it, before anything is written.
zelk::Result NoMemoryForContext() {
  zelk::Result result;
  result.status = zelk::Status::kFatal;
  result.failure = zelk::Failure::kOutOfMemory;
  result.diagnostic = {Key("MSG_ZELK_C_ERR_MEMORY"), {"ConvertFile()"}};
  return result;
}

zelk::Result Run(std::span<const uint8_t> input, const zelk::Options& options, TextOut::Writer write, void* sink,
                 SinkTarget* target = nullptr, const UnwindlessEnd* end = nullptr,
                 const zelk::StopAsked* stop = nullptr) {
  ConversionOptions conversion = ConversionOptionsOf(input, options);
  conversion.unwindlessEnd = end;
  conversion.stop = stop;
  std::unique_ptr<ConversionContext> context;
#if defined(__cpp_exceptions)
  try {
    context = std::make_unique<ConversionContext>(conversion, write, sink);
  } catch (const std::bad_alloc&) {
    return NoMemoryForContext();
  }
#else
  context = std::make_unique<ConversionContext>(conversion, write, sink);
#endif
  if (target != nullptr) target->context = context.get();
  context->Run();
  zelk::Result result = std::move(context->result);
  if (context->out.failed) NoteWriteError(result, options, context->out.error);
  return result;
}

}  // namespace

zelk::Result ConvertOrEnd(std::span<const uint8_t> input, const zelk::Options& options, const zelk::Sink& sink,
                          const UnwindlessEnd& end, const zelk::StopAsked& stop) {
  SinkTarget target{&sink, nullptr};
  return Run(input, options, WriteToSink, &target, &target, &end, StopOf(stop));
}

}  // namespace zelk::detail

using namespace zelk::detail;

zelk::Result zelk::Convert(std::span<const uint8_t> input, const Options& options, const Sink& sink) {
  SinkTarget target{&sink, nullptr};
  return Run(input, options, WriteToSink, &target, &target);
}

zelk::Result zelk::Convert(std::span<const uint8_t> input, const Options& options, const Sink& sink,
                           const StopAsked& stop) {
  SinkTarget target{&sink, nullptr};
  return Run(input, options, WriteToSink, &target, &target, nullptr, StopOf(stop));
}

zelk::Result zelk::Convert(std::span<const uint8_t> input, const Options& options, std::FILE* out) {
  // The score's line ends are made here: a stream in text mode (standard
  // output on Windows) would add a second CR to each.
  UseBinaryMode(out);
  zelk::Result result = Run(input, options, WriteToStream, out);
  errno = 0;
  if (result.status == Status::kOk && std::fflush(out) != 0) NoteWriteError(result, options, errno);
  return result;
}

zelk::Result zelk::Convert(std::span<const uint8_t> input, const Options& options, std::string& score) {
  return Run(input, options, AppendToString, &score);
}

bool zelk::HasMidiHeader(std::span<const uint8_t> input) {
  const std::string_view bytes(reinterpret_cast<const char*>(input.data()), input.size());
  return bytes.find("MThd") != std::string_view::npos;
}

void zelk::SetPassThreads(unsigned threads, std::size_t fromBytes) {
  SetSideBySide(threads != 0 ? threads : ProcessorThreads(), fromBytes);
}

const char* zelk::Version() { return ZELK_VERSION; }
