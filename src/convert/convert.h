// The score conversion: reads the Standard MIDI File on options.inFile and
// writes the MML score to options.outFile.
//
// All of the conversion's variables live in the one ConversionState record.
// Each concept has its own file in this directory and touches the fields it
// owns; the comments below say who writes what.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "frontend/run_options.h"

struct ConversionState {
  // SMF reader (reader.cc).
  uint32_t chunkTag = 0;  // last four bytes consumed by chunk searches
  int16_t smfFormat = 0;
  int16_t trackCount = 0;
  int16_t division = 0;
  int32_t trackStartPos = 0;  // format 0: where the track search began; 0 = none

  // Pass and channel.
  int16_t passIndex = 0;     // MML track number is passIndex + 1
  int16_t passChannel = -1;  // MIDI channel bound to the pass, -1 = none
  uint8_t runningStatus = 0;  // never reset
  int16_t midiPort = 0;
  int16_t keySharps = 0;  // below 0 selects flat note names; never reset

  // Time, measures and time signature.
  int32_t currentTime = 0;  // absolute tick of the event about to be handled
  int32_t emittedTime = 0;  // tick up to which notes and rests are written
  int32_t barOffset = 0;    // emittedTime relative to the next bar line
  int32_t measureNumber = 1;
  int16_t beatsPerMeasure = 4;
  int16_t beatUnit = 4;

  // Output line discipline (driver.cc).
  uint8_t lineStartPending = 0;
  uint8_t lineOpen = 0;

  // Pending-note table, one slot per key number.
  int16_t soundingCount = 0;
  uint8_t noteOffSeen = 0;
  int32_t noteStart[128] = {};
  int32_t noteEnd[128] = {};
  int16_t noteOnVelocity[128] = {};
  int16_t noteOffVelocity[128] = {};
  int16_t noteOrder[128] = {};
  uint8_t noteSounding[128] = {};
  // Bit n % 64 of pendingSlots[n / 64] is set whenever noteStart[n] is 0 or
  // more, so that the scheduler can pass over free slots a word at a time.
  // Whoever gives a slot a start sets its bit; a set bit over a free slot is
  // harmless. All set at first, as noteStart starts at 0.
  uint64_t pendingSlots[2] = {~uint64_t{0}, ~uint64_t{0}};

  // Registered and non-registered parameter selection (control.cc); shared by
  // all channels and never reset.
  int16_t paramIsRpn = 0;
  int16_t nrpnLsb = 0;
  int16_t nrpnMsb = 0;
  int16_t rpnLsb = 0;
  int16_t rpnMsb = 0;
  int16_t dataEntryMsb = 0;

  // Song information and pre-scan counters (song_info.cc).
  const char* songTitle = "";
  const char* songCopyright = "";
  const char* songProgrammer = "";
  const char* songInstrument = "";
  const char* songMemo = "";
  const char* songInfo = nullptr;
  int16_t tempoBytes[3] = {0x07, 0xA1, 0x20};
  int16_t timeSig[4] = {4, 2, 48, 8};
  int16_t keySf = 0;
  int16_t keyMi = 0;
  int16_t countCopyright = 0;
  int16_t countTitle = 0;
  int16_t countProgrammer = 0;
  int16_t countInstrument = 0;
  int16_t countMemo = 0;
  int16_t countTempo = 0;
  int16_t countTimeSig = 0;
  int16_t countKeySig = 0;
  int16_t countInfo = 0;
};

extern ConversionState state;

// Note names by pitch class from C, each two characters wide.
extern const char* const sharpNames[12];
extern const char* const flatNames[12];

// Conversion driver, file header and output lines (driver.cc).
void ConvertFile();
void InitBeat();
void PrintFileHeader();
void ConvertTrack();
void ResetTrackState();
void PrintTrackHeader();
void BeginLine();
void EndLine();
// The measure length from division, beatsPerMeasure and beatUnit as they
// stand; 0 or less means bar lines are not counted.
int32_t MeasureLength();

// SMF reader (reader.cc).
// The end of the input and the trace entry of GetByte (reader.cc).
uint8_t ByteEndOrTrace(int c);
// One byte through the stream's per-character read; inline, since every
// byte of every pass comes through it.
inline uint8_t GetByte() {
  int c = getc_unlocked(options.inFile);
  if (c == EOF || options.optTrace) [[unlikely]] return ByteEndOrTrace(c);
  return static_cast<uint8_t>(c);
}
uint16_t GetWord();
uint32_t GetLong();
uint32_t GetDelta();
void FindChunk();
void ReadHeader();
void NextTrack();
void SkipBytes(uint32_t first);
// Reads `count` bytes of an event that the pass leaves out, then the delta
// time of the next event, exactly as `count` GetByte calls and a GetDelta
// call would; returns the delta time.
uint32_t SkipThenDelta(int count);

// Song information block (song_info.cc).
// A type-1 text that begins with one of the song block's tags: the tag, the
// field that takes the text after it, and the pre-scan counter of such
// events. The tags are tried in the order "PROGRAMMER:", "MEMO:", "INFO:".
struct SongTextTag {
  const char* tag;
  std::size_t size;
  const char* ConversionState::*field;
  int16_t ConversionState::*counter;
};
// The first tag that the text begins with, or nullptr.
const SongTextTag* FindSongTextTag(const char* text);
void GetInfoChunk();
void PrintSongInfo();

// Track event dispatcher (dispatcher.cc).
int16_t PrintTrackData();

// Note and rest scheduler (scheduler.cc).
void FlushNotes();

// Pitch and key naming (pitch.cc).
void PrintNoteName(int16_t key);
void PrintNote(int16_t key, int16_t onVelocity, int16_t offVelocity, int16_t hasLength);
void PrintKeyName(int16_t sf, int16_t mi);

// Controller changes (control.cc).
void PrintControl(uint8_t controller, uint8_t value);
void PrintParamComment();

// Meta events and the byte-run routines (meta.cc).
int16_t PrintMeta(uint8_t status, uint8_t type);
void DumpBytes(int32_t length);
void PrintQuoted(int32_t length);
char* GetNStrings(int32_t length);
void PrintString(const char* text);
// Completes a counted length whose first byte has been read: a byte below
// 0x80 is the whole length, otherwise it begins a variable-length quantity.
uint32_t ReadCountedLength(uint32_t first);

// System exclusive messages (sysex.cc).
void PrintSysEx(uint8_t length);

// Reads `count` bytes into a new NUL-terminated string that the caller owns
// (free it with std::free). The string grows with the bytes actually read, so
// a length the file does not hold costs no more memory than the file has
// bytes: the read meets the end of the file first. A count below 1 reads
// nothing. Out of memory, it raises ErrMemory(operation).
char* ReadString(int32_t count, const char* operation);

// Song texts live until the end of the run: KeepText takes a string from
// ReadString into the run's keeping. A harness that runs several conversions
// in one process releases them between runs.
void KeepText(char* text);
void ReleaseTexts();
