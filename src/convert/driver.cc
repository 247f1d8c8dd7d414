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

void ConversionContext::Run() { RunCaught(&ConversionContext::ConvertFile); }

// `step`, then the score flushed, caught where it ends early.
void ConversionContext::RunCaught(void (ConversionContext::*step)()) {
#if defined(__cpp_exceptions)
  try {
    (this->*step)();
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
  (this->*step)();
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

void ConversionContext::Fail(zelk::Failure failure, const char* key, std::initializer_list<const char*> args) {
  result.status = zelk::Status::kFatal;
  result.failure = failure;
  result.diagnostic.key = key;
  result.diagnostic.arguments.assign(args.begin(), args.end());
  // A score that was begun keeps what was written up to here.
  out.Flush();
  Unwind();
}

void ConversionContext::ErrOther(zelk::Failure failure, const char* path, const char* detailKey) {
  const std::string detail = options.catalog != nullptr && !LoadFailed(*options.catalog)
                                 ? options.catalog->Text(detailKey)
                                 : std::string(BuiltinText(detailKey));
  Fail(failure, Key("MSG_ZELK_C_ERR_OTHER"), {path, detail.c_str()});
}

void ConversionContext::ErrMemory(const char* operation) {
  Fail(zelk::Failure::kOutOfMemory, Key("MSG_ZELK_C_ERR_MEMORY"), {operation});
}

bool ConversionContext::StopForSink() {
  if (result.status != zelk::Status::kOk) return false;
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
  if (state.beatUnit <= 0) return 0;
  int64_t ticks = int64_t{state.division} * 4 * state.beatsPerMeasure / state.beatUnit;
  return static_cast<int32_t>(ticks);
}

// The time signature the bar lines are counted in until a time signature
// event says otherwise: 4/4.
void ConversionContext::InitBeat() {
  state.beatUnit = 4;
  state.beatsPerMeasure = 4;
}

void ConversionContext::PrintFileHeader() {
  ReadHeader();
  out.Write(";\tConverted by ZELK\n;\tNumber of track : ");
  out.Dec(state.trackCount);
  out.Write("\n\n#FORMAT\t\t1\n#DIVISION\t");
  out.Dec(state.division);
  out.Write("\n#INCLUDE\t<SMFSTD.SMI>\n");
  if (options.modeMask & 1) out.Write("#INCLUDE\t<SMF_GM.SMI>\n");
  if (options.modeMask & 2) out.Write("#INCLUDE\t<ROL_GS.SMI>\n");
}

// The "n\t" that begins every body line of the pass, made once.
void ConversionContext::MakeLinePrefix() {
  char digits[8];
  int n = 0;
  for (int track = state.passIndex + 1; track > 0; track /= 10) digits[n++] = static_cast<char>('0' + track % 10);
  int length = 0;
  while (n > 0) state.linePrefix[length++] = digits[--n];
  state.linePrefix[length++] = '\t';
  state.linePrefix[7] = static_cast<char>(length);
}

void ConversionContext::ResetTrackState() {
  MakeLinePrefix();
  state.passChannel = -1;
  for (int n = 0; n < 128; ++n) {
    state.noteStart[n] = -1;
    state.noteEnd[n] = -1;
    state.noteOnVelocity[n] = 0;
    state.noteOffVelocity[n] = 0;
    state.noteOrder[n] = 0;
    state.noteSounding[n] = 0;
  }
  state.pendingFirst = state.pendingEnd = 0;
  state.emittedTime = 0;
  state.currentTime = static_cast<int32_t>(GetDelta());
  state.barOffset = Wrap32(0u - static_cast<uint32_t>(MeasureLength()));
  state.measureNumber = 1;
  state.soundingCount = 0;
  state.noteOffSeen = 0;
  state.midiPort = 0;
}

void ConversionContext::PrintTrackHeader() {
  int track = state.passIndex + 1;
  out.Write("\n");
  out.Dec(track);
  out.Write("\t@%0 @Q0 Q0 L0,0 L*0 L!0 O3 U64 @[3 @]3 @<+1 @>-1\n");
  out.Dec(track);
  out.Write("\t\t\t\t; Meas ");
  out.DecWidth(state.measureNumber, 3);
  out.Write("\n");
  state.lineStartPending = 1;
  if (state.currentTime != 0) {
    BeginLine();
    int32_t rest = Sub32(state.currentTime, state.emittedTime);
    out.Write(" R");
    out.Dec(rest);
    state.barOffset = Add32(state.barOffset, rest);
    state.emittedTime = state.currentTime;
    state.lineOpen = 1;
    EndLine();
  }
}

void ConversionContext::BeginLine() {
  if (!state.lineStartPending) return;
  state.lineStartPending = 0;
  out.Field(state.linePrefix, static_cast<std::size_t>(state.linePrefix[7]));
}

void ConversionContext::EndLine() {
  if (!state.lineOpen) return;
  state.lineOpen = 0;
  state.lineStartPending = 1;
  out.Put('\n');
}

// One pass: the next track chunk, its header, its events to the end of the
// track, and the empty line that closes it.
void ConversionContext::ConvertTrack() {
  NextTrack();
  ResetTrackState();
  BeginFormat0Pass();
  PrintTrackHeader();
  while (PrintTrackData() == 0) {
  }
  out.Put('\n');
}

void ConversionContext::ConvertFile() {
  // Bytes without a header chunk (a text, an empty input) are refused
  // before anything is written.
  if (!zelk::HasMidiHeader(std::span<const uint8_t>(options.inData, options.inSize)))
    ErrOther(zelk::Failure::kNotMidiFile, options.inName, Key("MSG_ZELK_C_OPENINFILE_NOTSMF"));
  StartReading();
  InitBeat();
  PrintFileHeader();
  PrintSongInfo();
  if (state.smfFormat == 0) {
    if (SideBySideWanted()) {
      ConvertFormat0SideBySide();
      return;
    }
    for (state.passIndex = 0; state.passIndex <= 16; ++state.passIndex) ConvertTrack();
  } else if (state.smfFormat == 1 || state.smfFormat == 2) {
    ConvertPasses();
  }
}

// The passes of a format 1 or 2 file: side by side where that is wanted
// (side_by_side.cc), else one after the other.
void ConversionContext::ConvertPasses() {
  if (SideBySideWanted()) {
    ConvertSideBySide();
    return;
  }
  for (state.passIndex = 0; state.passIndex < state.trackCount; ++state.passIndex) ConvertTrack();
}

}  // namespace zelk::detail
