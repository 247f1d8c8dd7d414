// The conversion driver: the file header, the passes over the tracks, the
// track headers and the line discipline every writer of the body follows.
#include <new>
#include <string>

#include "convert/convert.h"
#include "convert/wrap.h"
#include "messages/catalog.h"
#include "messages/message_keys.h"
#include "platform/library_host.h"

namespace zelk::detail {

namespace {

// Thrown by Fail and caught by Run: the way back from anywhere in the
// conversion. Everything the conversion allocates is owned by the context
// or by objects that the unwinding destroys.
struct ConversionEnded {};

}  // namespace

ConversionContext::ConversionContext(const ConversionOptions& conversionOptions, TextOut::Writer write, void* sink)
    : options(conversionOptions) {
  out.Attach(write, sink);
}

void ConversionContext::RunCaught(void (*step)(ConversionContext&)) {
#if defined(__cpp_exceptions)
  try {
    step(*this);
    out.Flush();
  } catch (const ConversionEnded&) {
  } catch (const std::bad_alloc&) {
    // Memory the containers of the conversion could not get: as a text that
    // does not fit (ReadString).
    try {
      ErrMemory("ConvertFile()");
    } catch (const ConversionEnded&) {
    }
  }
#else
  step(*this);
  out.Flush();
#endif
  result.bytesWritten = out.outputTotal;
}

void ConversionContext::Unwind() {
  result.bytesWritten = out.outputTotal;
  result.partialScore = out.outputTotal > 0;
#if defined(__cpp_exceptions)
  throw ConversionEnded{};
#else
  // Without exceptions there is no way back to the caller: the process
  // ends, as the command line would end it.
  EndWithoutUnwinding(result, options.unwindlessEnd);
#endif
}

namespace {

[[noreturn]] void Fail(ConversionContext& c, zelk::Failure failure, const char* key,
                       std::initializer_list<const char*> args) {
  c.result.status = zelk::Status::kFatal;
  c.result.failure = failure;
  c.result.diagnostic.key = key;
  c.result.diagnostic.arguments.assign(args.begin(), args.end());
  // A score that was begun keeps what was written up to here.
  c.out.Flush();
  c.Unwind();
}

}  // namespace

void ConversionContext::ErrOther(zelk::Failure failure, const char* path, const char* detailKey) {
  const std::string detail = options.catalog != nullptr && !LoadFailed(*options.catalog)
                                 ? options.catalog->Text(detailKey)
                                 : std::string(BuiltinText(detailKey));
  Fail(*this, failure, Key("MSG_ZELK_C_ERR_OTHER"), {path, detail.c_str()});
}

void ConversionContext::ErrMemory(const char* operation) {
  Fail(*this, zelk::Failure::kOutOfMemory, Key("MSG_ZELK_C_ERR_MEMORY"), {operation});
}

bool ConversionContext::StopForSink() {
  if (result.status != zelk::Status::kOk) return false;
  result.status = zelk::Status::kSinkStopped;
  result.failure = zelk::Failure::kSinkStopped;
  Unwind();
}

void ConversionContext::AskForStop() {
  if (options.stop == nullptr || result.status != zelk::Status::kOk) return;
#if defined(__cpp_exceptions)
  // What the stop throws is the caller's, as a sink's exception is.
  bool stop = false;
  try {
    stop = (*options.stop)();
  } catch (...) {
    StopForSinkError(std::current_exception());
  }
#else
  const bool stop = (*options.stop)();
#endif
  if (!stop) return;
  result.status = zelk::Status::kSinkStopped;
  result.failure = zelk::Failure::kSinkStopped;
  Unwind();
}

bool ConversionContext::StopForSinkError(std::exception_ptr thrown) {
  result.sinkException = std::move(thrown);
  if (result.status != zelk::Status::kOk) return false;
  result.status = zelk::Status::kSinkError;
  result.failure = zelk::Failure::kSinkError;
  Unwind();
}

// The true length of a measure in ticks. It equals the 16-bit product
// division * 4 * beatsPerMeasure / beatUnit wherever that product stays
// below 32768, and stays right beyond it (960 ticks per quarter in 12/8).
// An SMPTE division, a numerator of 0 or a unit that is not positive give 0
// or less, and no bar lines are counted while that holds.
int32_t ConversionContext::MeasureLength() {
  if (file.beatUnit <= 0) return 0;
  int64_t ticks = int64_t{file.division} * 4 * file.beatsPerMeasure / file.beatUnit;
  return static_cast<int32_t>(ticks);
}

namespace {

// The time signature the bar lines are counted in until a time signature
// event says otherwise: 4/4.
void InitBeat(ConversionContext& c) {
  c.file.beatUnit = 4;
  c.file.beatsPerMeasure = 4;
}

void PrintFileHeader(ConversionContext& c) {
  c.ReadHeader();
  TextOut& out = c.out;
  out.Write(";\tConverted by ZELK\n;\tNumber of track : ");
  out.Dec(c.file.trackCount);
  out.Write("\n\n#FORMAT\t\t1\n#DIVISION\t");
  out.Dec(c.file.division);
  out.Write("\n#INCLUDE\t<SMFSTD.SMI>\n");
  if (c.options.modeMask & 1) out.Write("#INCLUDE\t<SMF_GM.SMI>\n");
  if (c.options.modeMask & 2) out.Write("#INCLUDE\t<ROL_GS.SMI>\n");
}

// The "n\t" that begins every body line of the pass, made once.
void MakeLinePrefix(ConversionContext& c) {
  char digits[8];
  int n = 0;
  for (int track = c.file.passIndex + 1; track > 0; track /= 10) digits[n++] = static_cast<char>('0' + track % 10);
  int length = 0;
  while (n > 0) c.pass.linePrefix[length++] = digits[--n];
  c.pass.linePrefix[length++] = '\t';
  c.pass.linePrefix[7] = static_cast<char>(length);
}

// A new pass: its state from the start values, its prefix, the first delta
// time and where the first bar line lies.
void ResetTrackState(ConversionContext& c) {
  c.pass = {};
  MakeLinePrefix(c);
  c.pass.currentTime = static_cast<int32_t>(c.GetDelta());
  c.pass.barOffset = Wrap32(0u - static_cast<uint32_t>(c.MeasureLength()));
}

void PrintTrackHeader(ConversionContext& c) {
  PassState& pass = c.pass;
  TextOut& out = c.out;
  int track = c.file.passIndex + 1;
  out.Write("\n");
  out.Dec(track);
  out.Write("\t@%0 @Q0 Q0 L0,0 L*0 L!0 O3 U64 @[3 @]3 @<+1 @>-1\n");
  out.Dec(track);
  out.Write("\t\t\t\t; Meas ");
  out.DecWidth(pass.measureNumber, 3);
  out.Write("\n");
  pass.lineStartPending = 1;
  if (pass.currentTime != 0) {
    c.BeginLine();
    int32_t rest = Sub32(pass.currentTime, pass.emittedTime);
    out.Write(" R");
    out.Dec(rest);
    pass.barOffset = Add32(pass.barOffset, rest);
    pass.emittedTime = pass.currentTime;
    pass.lineOpen = 1;
    c.EndLine();
  }
}

}  // namespace

void ConversionContext::BeginLine() {
  if (!pass.lineStartPending) return;
  pass.lineStartPending = 0;
  out.Field(pass.linePrefix, static_cast<std::size_t>(pass.linePrefix[7]));
}

void ConversionContext::EndLine() {
  if (!pass.lineOpen) return;
  pass.lineOpen = 0;
  pass.lineStartPending = 1;
  out.Put('\n');
}

void ConversionContext::ConvertTrack() {
  NextTrack();
  ResetTrackState(*this);
  BeginFormat0Pass();
  PrintTrackHeader(*this);
  while (PrintTrackData() == 0) {
  }
  out.Put('\n');
}

namespace {

// The passes of a format 1 or 2 file: side by side where that is wanted
// (side_by_side.cc), else one after the other.
void ConvertPasses(ConversionContext& c) {
  if (c.SideBySideWanted()) {
    c.ConvertSideBySide();
    return;
  }
  for (c.file.passIndex = 0; c.file.passIndex < c.file.trackCount; ++c.file.passIndex) c.ConvertTrack();
}

void ConvertFile(ConversionContext& c) {
  // Bytes without a header chunk (a text, an empty input) are refused
  // before anything is written.
  if (!zelk::HasMidiHeader(std::span<const uint8_t>(c.options.inData, c.options.inSize)))
    c.ErrOther(zelk::Failure::kNotMidiFile, c.options.inName, Key("MSG_ZELK_C_OPENINFILE_NOTSMF"));
  c.StartReading();
  InitBeat(c);
  PrintFileHeader(c);
  c.PrintSongInfo();
  if (c.file.smfFormat == 0) {
    if (c.SideBySideWanted()) {
      c.ConvertFormat0SideBySide();
      return;
    }
    for (c.file.passIndex = 0; c.file.passIndex <= 16; ++c.file.passIndex) c.ConvertTrack();
  } else if (c.file.smfFormat == 1 || c.file.smfFormat == 2) {
    ConvertPasses(c);
  }
}

}  // namespace

void ConversionContext::Run() { RunCaught(ConvertFile); }

}  // namespace zelk::detail
