// The conversion driver: the file header, the passes over the tracks, the
// track headers and the line discipline every writer of the body follows.
#include "convert/convert.h"
#include "convert/wrap.h"
#include "frontend/run_options.h"

ConversionState state;

void ResetConversionState() {
  state = ConversionState{};
  ReleaseTexts();
  ResetFormat0Index();
}

// The true length of a measure in ticks. It equals the 16-bit product
// division * 4 * beatsPerMeasure / beatUnit wherever that product stays
// below 32768, and stays right beyond it (960 ticks per quarter in 12/8).
// An SMPTE division, a numerator of 0 or a unit that is not positive give 0
// or less, and no bar lines are counted while that holds.
int32_t MeasureLength() {
  if (state.beatUnit <= 0) return 0;
  int64_t ticks = int64_t{state.division} * 4 * state.beatsPerMeasure / state.beatUnit;
  return static_cast<int32_t>(ticks);
}

namespace {

// The time signature the bar lines are counted in until a time signature
// event says otherwise: 4/4.
void InitBeat() {
  state.beatUnit = 4;
  state.beatsPerMeasure = 4;
}

void PrintFileHeader() {
  ReadHeader();
  TextOut& out = options.outFile;
  out.Write(";\tConverted by ZELK\n;\tNumber of track : ");
  out.Dec(state.trackCount);
  out.Write("\n\n#FORMAT\t\t1\n#DIVISION\t");
  out.Dec(state.division);
  out.Write("\n#INCLUDE\t<SMFSTD.SMI>\n");
  if (options.modeMask & 1) out.Write("#INCLUDE\t<SMF_GM.SMI>\n");
  if (options.modeMask & 2) out.Write("#INCLUDE\t<ROL_GS.SMI>\n");
}

// The "n\t" that begins every body line of the pass, made once.
void MakeLinePrefix() {
  char digits[8];
  int n = 0;
  for (int track = state.passIndex + 1; track > 0; track /= 10) digits[n++] = static_cast<char>('0' + track % 10);
  int length = 0;
  while (n > 0) state.linePrefix[length++] = digits[--n];
  state.linePrefix[length++] = '\t';
  state.linePrefix[7] = static_cast<char>(length);
}

void ResetTrackState() {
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
  state.pendingSlots[0] = state.pendingSlots[1] = 0;
  state.emittedTime = 0;
  state.currentTime = static_cast<int32_t>(GetDelta());
  state.barOffset = Wrap32(0u - static_cast<uint32_t>(MeasureLength()));
  state.measureNumber = 1;
  state.soundingCount = 0;
  state.noteOffSeen = 0;
  state.midiPort = 0;
}

void PrintTrackHeader() {
  TextOut& out = options.outFile;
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

}  // namespace

void BeginLine() {
  if (!state.lineStartPending) return;
  state.lineStartPending = 0;
  options.outFile.Field(state.linePrefix, static_cast<std::size_t>(state.linePrefix[7]));
}

void EndLine() {
  if (!state.lineOpen) return;
  state.lineOpen = 0;
  state.lineStartPending = 1;
  options.outFile.Put('\n');
}

namespace {

// One pass: the next track chunk, its header, its events to the end of the
// track, and the empty line that closes it.
void ConvertTrack() {
  NextTrack();
  ResetTrackState();
  BeginFormat0Pass();
  PrintTrackHeader();
  while (PrintTrackData() == 0) {
  }
  options.outFile.Put('\n');
}

}  // namespace

void ConvertFile() {
  StartReading();
  ResetFormat0Index();
  InitBeat();
  PrintFileHeader();
  PrintSongInfo();
  if (state.smfFormat == 0) {
    for (state.passIndex = 0; state.passIndex <= 16; ++state.passIndex) ConvertTrack();
  } else if (state.smfFormat == 1 || state.smfFormat == 2) {
    for (state.passIndex = 0; state.passIndex < state.trackCount; ++state.passIndex) ConvertTrack();
  }
}
