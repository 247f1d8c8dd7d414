// The score conversion: one ConversionContext reads the Standard MIDI File in
// options.inData and writes the MML score to its `out`.
//
// The road of a byte through this directory:
//
//   ConvertFile (driver.cc)      file header, then the song block, then the passes
//     ReadHeader (reader.cc)     the header chunk, found by its tag
//     PrintSongInfo              pre-scan of the first track, the "#" directives
//       (song_info.cc)           (the input is put back where it was)
//     one pass per track chunk, or 17 over the one track of format 0:
//       NextTrack (reader.cc)    the next "MTrk" (format 0: the same one again)
//       ResetTrackState          per-pass state, the first delta time
//       BeginFormat0Pass         format 0: the pass pointed at its own events
//         (format0_index.cc)     (the index of all of them made at the first)
//       PrintTrackData           one event: note-ons and note-offs go into the
//         (dispatcher.cc)        pending-note table; anything else first has
//                                FlushNotes write what is due, then is written:
//         FlushNotes             notes, rests and measure comments up to
//           (scheduler.cc)       currentTime, with PrintNote (pitch.cc)
//         PrintControl           controllers (control.cc)
//         PrintMeta              meta events (meta.cc)
//         PrintSysEx             system-exclusive messages (sysex.cc)
//       then the delta time of the next event, and EndLine
//   every character goes to `out`, a TextOut (platform/text_out.h), which
//   hands it to the caller's sink
//
// Everything one conversion reads and writes lives in its ConversionContext:
// the state of the file, of its song block and of the pass (a file writes the
// fields its concept owns and reads the others), the options, the format 0
// index, the kept song texts and the score's writer. A context is made for one file and thrown away after
// it; nothing is shared between two conversions but the read-only catalog. A
// fatal condition ends the conversion, never the process: Fail records the
// diagnostic in `result` and unwinds to Run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/text_out.h"
#include "zelk/zelk.h"

namespace zelk::detail {

struct UnwindlessEnd;  // platform/library_host.h

// The chunk tags, as the chunk search's four-byte window holds them.
inline constexpr uint32_t kTagHeader = 0x4D546864;  // "MThd"
inline constexpr uint32_t kTagTrack = 0x4D54726B;   // "MTrk"

// The state of one conversion, by lifetime: what the whole file carries from
// one pass to the next (FileState), what the song block's pre-scan found
// (SongState), and what one pass begins afresh (PassState: a new pass is
// `pass = {}`). A file writes the fields its concept owns and reads the
// others.

// One file. Start values here; the fields carry over from one pass to the
// next.
struct FileState {
  // The reader (reader.cc).
  const uint8_t* readNext = nullptr;   // the next byte of options.inData to be read
  const uint8_t* readLimit = nullptr;  // GetByte takes its short way while readNext is below this:
                                       // askAt, or with the trace the input's start (never)
  const uint8_t* askAt = nullptr;      // the stop is asked when the reading comes here (reader.cc);
                                       // the input's end where nobody asks
  uint32_t chunkTag = 0;       // the last four bytes the chunk search consumed
  int16_t smfFormat = 0;       // format from the header chunk
  int16_t trackCount = 0;      // tracks the header announces
  int16_t division = 0;        // ticks per quarter note
  std::size_t trackStartPos = 0;  // format 0: offset in the input where the track search began; 0 = none

  // Passes and events (driver.cc, dispatcher.cc, meta.cc).
  int16_t passIndex = 0;       // the pass being converted, from 0; its MML track number is passIndex + 1
  uint8_t runningStatus = 0;   // last status byte, for running status (dispatcher.cc)
  int16_t keySharps = 0;       // key signature of the last key event; below 0 selects flat names (meta.cc)
  int16_t beatsPerMeasure = 4; // numerator of the last time signature written (meta.cc), else 4
  int16_t beatUnit = 4;        // its denominator as a note value, else 4

  // Registered and non-registered parameter selection, shared by all
  // channels (control.cc).
  int16_t paramIsRpn = 0;    // 1 after controller 100 or 101, 0 after 98 or 99
  int16_t nrpnLsb = 0;       // last value of controller 98
  int16_t nrpnMsb = 0;       // last value of controller 99
  int16_t rpnLsb = 0;        // last value of controller 100
  int16_t rpnMsb = 0;        // last value of controller 101
  int16_t dataEntryMsb = 0;  // last value of controller 6

  // How many events of each kind the song block's pre-scan took into the
  // block (song_info.cc); the meta-event writer (meta.cc) counts them down
  // and leaves that many out of the body.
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

// The song block, filled by the pre-scan before the first pass and written
// once as the "#" directives (song_info.cc); the texts are kept in the
// context's keptTexts.
struct SongState {
  const char* title = "";                      // #MUSIC-NAME: last title (type 3)
  const char* copyright = "";                  // #COPYRIGHT: last copyright (type 2)
  const char* programmer = "";                 // #PROGRAMMER: text after "PROGRAMMER:" (type 1)
  const char* instrument = "";                 // #INSTRUMENT: last instrument name (type 4)
  const char* memo = "";                       // #MEMO: text after "MEMO:" (type 1)
  const char* info = nullptr;                  // text after "INFO:" for the comment line; none: no line
  int16_t tempoBytes[3] = {0x07, 0xA1, 0x20};  // microseconds per quarter, most significant first
  int16_t timeSig[4] = {4, 2, 48, 8};          // the four bytes of the time signature event
  int16_t keySf = 0;                           // key signature: sharps (or flats, as 256 - n)
  int16_t keyMi = 0;                           // key signature: 0 major, 1 minor
};

// 128 copies of `value`: the pending-note table's start values.
template <typename T>
constexpr std::array<T, 128> Filled(T value) {
  std::array<T, 128> table{};
  for (T& slot : table) slot = value;
  return table;
}

// One pass. Every pass begins with these start values (ResetTrackState,
// driver.cc), then takes its line prefix, first delta time and bar offset,
// and the track header.
struct PassState {
  int16_t passChannel = -1;  // MIDI channel bound to the pass (dispatcher.cc); -1 = none yet
  int16_t midiPort = 0;      // port from the port meta event (meta.cc)

  // Time and bar lines (scheduler.cc).
  int32_t currentTime = 0;    // absolute tick of the event about to be handled
  int32_t emittedTime = 0;    // tick up to which notes and rests are written
  int32_t barOffset = 0;      // emittedTime relative to the next bar line; 0 or more: a comment is due
  int32_t measureNumber = 1;  // number of the current measure

  // A format 0 pass that steps over the other passes' events
  // (format0_index.cc); ownEvent null: the pass reads every byte.
  const uint8_t* ownEvent = nullptr;    // where the pass's next own event begins
  int32_t ownEventTime = 0;             // currentTime at that event
  uint8_t ownEventIsEnd = 0;            // that event is the end of the track
  const uint8_t* ownList = nullptr;     // the index entry of the own event after it
  const uint8_t* ownListEnd = nullptr;  // the end of the pass's index list

  // Output line discipline (BeginLine, EndLine). Every pass before it ended
  // its last line; the track header makes the next text begin a line.
  char linePrefix[8] = {};       // "n\t" of this pass, its length in the last byte
  uint8_t lineStartPending = 0;  // the next body text needs the "n\t" prefix first
  uint8_t lineOpen = 0;          // the current line holds text and must be ended

  // Pending-note table, one slot per key number: filled by the dispatcher,
  // drained by the scheduler.
  int16_t soundingCount = 0;                                 // notes held now
  uint8_t noteOffSeen = 0;                                   // a note-off has come since the last flush
  std::array<int32_t, 128> noteStart = Filled<int32_t>(-1);  // start tick of the pending note; -1 = slot free
  std::array<int32_t, 128> noteEnd = Filled<int32_t>(-1);    // end tick; -1 = still sounding
  int16_t noteOnVelocity[128] = {};   // velocity of the note-on
  int16_t noteOffVelocity[128] = {};  // velocity of the note-off
  int16_t noteOrder[128] = {};        // soundingCount at the note-on: order among equal starts
  uint8_t noteSounding[128] = {};     // the key is held
  // The pending slots (noteStart 0 or more) in the order the scheduler
  // writes them: start tick, then noteOrder, then key number. A slot joins
  // the list when it is given a start (MarkPending) and leaves it from the
  // front when its entry is written; a flush always empties it, so the list
  // grows only between two flushes and shrinks only during one. A slot's
  // start and order do not change while it is pending, so the order holds.
  uint8_t pendingKeys[128] = {};
  uint8_t pendingFirst = 0;  // the first slot still to be written
  uint8_t pendingEnd = 0;    // one past the last
};

// The switches the conversion reads, and its input, made from the library's
// zelk::Options (ConversionOptionsOf, library.cc).
struct ConversionOptions {
  uint8_t optDirect = 0;    // -D: direct numeric and raw output forms
  uint8_t optLongForm = 0;  // -W: long command forms instead of short MML commands
  uint8_t modeMask = 3;     // -M: bit 0 General MIDI handling, bit 1 GS handling
  uint8_t optVerbose = 0;   // -V: controller echo comments
  uint8_t optTrace = 0;     // -$: byte, delta-time and note trace in the score
  // Off, every format 0 pass reads every byte (a test compares the two ways).
  uint8_t format0Stepping = 1;
  const char* inName = "-";                // named by the diagnostics
  const uint8_t* inData = nullptr;         // the Standard MIDI File, whole, as raw bytes; null when empty
  std::size_t inSize = 0;                  // its length in bytes
  const zelk::Catalog* catalog = nullptr;  // the texts a diagnostic quotes; null: the fallbacks
  // The passes of a file of at least passThreadsFrom bytes converted side by
  // side on up to this many threads (side_by_side.cc); 1: one after the
  // other on the calling thread.
  unsigned passThreads = 1;
  std::size_t passThreadsFrom = 0;
  // Without exceptions: how the conversion ends when it ends early (null:
  // the process aborts).
  const UnwindlessEnd* unwindlessEnd = nullptr;
  // Asked at least once every kAskEvery bytes of the input read, and before
  // each piece of the score goes to the sink: true stops the conversion as
  // a sink's refusal does. Null: never asked.
  const zelk::StopAsked* stop = nullptr;
};

// How many bytes of the input a conversion reads at most between two asks
// of ConversionOptions::stop, whether or not it writes.
inline constexpr std::size_t kAskEvery = std::size_t{64} << 10;

// What a controller of the table leaves in the parameter selection of
// `file`, as PrintControl leaves it (control.cc).
void TakeController(FileState& file, uint8_t controller, uint8_t value);
// The counter of a meta type written as a quoted text (`quoted` set), null
// for those without one (meta.cc).
int16_t FileState::*QuotedMetaCounter(uint8_t type, bool& quoted);

// The conversion options of the library's switches, names and catalog for
// `input` (library.cc).
ConversionOptions ConversionOptionsOf(std::span<const uint8_t> input, const zelk::Options& options);

struct FreeDeleter {
  void operator()(void* block) const { std::free(block); }
};
// A text read from the input, in a block of its own (ReadString).
using OwnedText = std::unique_ptr<char, FreeDeleter>;

// The format 0 event index (format0_index.cc): where each event of the one
// track begins and to which pass it belongs. List 16 is pass 0's: the
// system-exclusive and meta events.
struct Format0Index {
  static constexpr int kLists = 17;
  bool built = false;              // the scan has run for this file
  bool complete = false;           // it reached the end of the track
  const uint8_t* first = nullptr;  // where the track's first event begins
  int32_t firstTime = 0;           // currentTime there
  uint8_t startStatus = 0;         // the running status the scan began with
  bool usesStartStatus = false;    // a data byte came before any status byte
  bool regularMeta = true;         // pass 0 reads every meta event by its length
  const uint8_t* end = nullptr;    // the end-of-track event
  int32_t endTime = 0;             // currentTime there
  uint8_t endStatus = 0;           // the running status the track leaves
  // Per list, per event, an entry of two bytes: the distance in bytes from
  // the previous event of the list (the first: from `first`), then in
  // ticks. A distance that does not fit (255 bytes or more, 256 ticks or
  // more) makes the entry 0xFF, 0 and is followed by both as 32-bit numbers
  // (ReadOwnEvent). Most entries are two bytes, so a list takes about two
  // bytes per event; it grows without being cleared or copied where the
  // allocator can move pages (realloc), and pages never written cost none.
  static constexpr uint8_t kWideEntry = 0xFF;
  struct List {
    std::unique_ptr<uint8_t, FreeDeleter> bytes;
    std::size_t used = 0;      // bytes of entries written
    std::size_t capacity = 0;  // bytes allocated
    const uint8_t* begin() const { return bytes.get(); }
    const uint8_t* end() const { return bytes.get() + used; }
  } lists[kLists];
  // Per channel, what its controllers leave in the parameter selection
  // (FileState's paramIsRpn, nrpnLsb, nrpnMsb, rpnLsb, rpnMsb,
  // dataEntryMsb, in that order), kUnset where none sets the field: what
  // the pass of that channel hands on (side_by_side.cc).
  static constexpr int16_t kUnset = INT16_MIN;
  int16_t channelParams[16][6];
};

// A type-1 text that begins with one of the song block's tags: the tag, the
// field that takes the text after it, and the pre-scan counter of such
// events. The tags are tried in the order "PROGRAMMER:", "MEMO:", "INFO:".
struct SongTextTag {
  const char* tag;
  std::size_t size;
  const char* SongState::*field;
  int16_t FileState::*counter;
};
// The first tag that the text begins with, or nullptr (song_info.cc).
const SongTextTag* FindSongTextTag(const char* text);

// One conversion: everything it reads and writes, and the operations that
// more than one file of this directory calls. What only one file uses is
// that file's own, in an unnamed namespace there, over the context. Too
// large for a stack (the score's buffer): make it with std::make_unique.
struct ConversionContext {
  // The score goes to `write` (see TextOut::Writer).
  ConversionContext(const ConversionOptions& conversionOptions, TextOut::Writer write, void* sink);
  ConversionContext(const ConversionContext&) = delete;
  ConversionContext& operator=(const ConversionContext&) = delete;

  // The whole conversion, once: ConvertFile, caught where it ends early.
  // `result` then says how it ended (all but the write error of a stream,
  // which the caller knows from its writer) and how much was written.
  void Run();

  ConversionOptions options;
  FileState file;
  SongState song;
  PassState pass;
  Format0Index format0;
  // The index the passes use: format0, or in a helper of the side-by-side
  // conversion the one its file's context made (read only).
  Format0Index* format0Index = &format0;
  uint64_t format0Steps = 0;  // steps over other passes' events taken so far
  std::vector<OwnedText> keptTexts;  // the song texts, until the conversion ends
  zelk::Result result;
  std::size_t passesBeside = 0;  // passes written from a helper's buffer (side_by_side.cc)
  TextOut out;  // the score, in text mode (every "\n" out as CR LF)

  // --- The end of a conversion before its time (driver.cc). Each records
  // its diagnostic (the catalog key and the arguments after the program
  // name), hands the score written so far to the sink and unwinds to Run.
  // MSG_ZELK_C_ERR_OTHER: the input's name and the text of `detailKey`, from
  // the options' catalog (or the built-in text without one).
  [[noreturn]] void ErrOther(zelk::Failure failure, const char* path, const char* detailKey);
  [[noreturn]] void ErrMemory(const char* operation);  // MSG_ZELK_C_ERR_MEMORY
  // The sink refused the score (TextOut's writer): the conversion stops
  // there, unless it is ending already (false: the writer then reports the
  // refusal to TextOut).
  bool StopForSink();
  // The sink threw `thrown`: kept in the result, and the conversion stops
  // there as for a refusal (its own failure, if it was ending already, is
  // kept as the status).
  bool StopForSinkError(std::exception_ptr thrown);
  // How much was written, into `result`, then back to Run (or, without
  // exceptions, to EndWithoutUnwinding).
  [[noreturn]] void Unwind();
  // options.stop asked: true stops the conversion there, as StopForSink
  // does (an exception it throws, as StopForSinkError).
  void AskForStop();

  // --- driver.cc: the passes and the output lines.
  // `step` over this context, then the score flushed, caught where it ends
  // early (Run's, and a helper's pass in side_by_side.cc).
  void RunCaught(void (*step)(ConversionContext&));
  // One pass: its track chunk, its header, its events, its closing line.
  void ConvertTrack();
  void BeginLine();  // the "n\t" prefix, if a line is to begin
  void EndLine();    // ends the current line, if it holds text
  // The measure length from division, beatsPerMeasure and beatUnit as they
  // stand; 0 or less means bar lines are not counted.
  int32_t MeasureLength();

  // --- reader.cc: the SMF reader. Every byte of the input comes through
  // GetByte; the end of the input where a byte is needed is fatal.
  // The end of the input and the trace entry of GetByte.
  uint8_t ByteEndOrTrace();
  // One byte of the input: a pointer step and one test, inline, since every
  // byte of every pass comes through it.
  inline uint8_t GetByte() {
    if (file.readNext < file.readLimit) [[likely]]
      return *file.readNext++;
    return ByteEndOrTrace();
  }
  void StartReading();                // the reader at the first byte of options.inData
  std::size_t ReadOffset();           // how many bytes of the input lie before the next one read
  void ReadFrom(std::size_t offset);  // the next byte read is the one at `offset`
  uint32_t GetDelta();                // a variable-length quantity (with its trace entry)
  void FindChunk();                   // on to the next "MThd" or "MTrk" tag, and past its length
  void ReadHeader();                  // the header chunk: smfFormat, trackCount, division
  void NextTrack();                   // on to the next track chunk (format 0: back to the one track)
  // Reads and drops a counted run of bytes whose first length byte is `first`.
  void SkipBytes(uint32_t first);
  // Completes a counted length whose first byte has been read: a byte below
  // 0x80 is the whole length, otherwise it begins a variable-length quantity.
  uint32_t ReadCountedLength(uint32_t first);
  // Reads `count` bytes of an event that the pass leaves out, then the delta
  // time of the next event, exactly as `count` GetByte calls and a GetDelta
  // call would; returns the delta time.
  uint32_t SkipThenDelta(int count);

  // --- song_info.cc: the song information block: the pre-scan, then the
  // "#" directives.
  void PrintSongInfo();

  // --- format0_index.cc: where each event of a format 0 track begins and to
  // which pass it belongs, so that a pass steps over the other passes' events.
  // After ResetTrackState: the index of this file (made at the first pass), and
  // the pass pointed at its first own event where the index serves it.
  void BeginFormat0Pass();
  void ReadOwnEvent();  // NextOwnEvent past its short way
  // The pass has come to ownEvent: on to the one after it. Inline for the
  // commonest entry, both distances in its two bytes (dispatcher.cc).
  inline void NextOwnEvent() {
    const uint8_t* p = pass.ownList;
    if (p != pass.ownListEnd && p[0] != Format0Index::kWideEntry) {
      pass.ownEvent += p[0];
      pass.ownEventTime = static_cast<int32_t>(static_cast<uint32_t>(pass.ownEventTime) + p[1]);
      pass.ownList = p + 2;
      return;
    }
    ReadOwnEvent();
  }
  void StepToOwnEvent();  // the events before ownEvent stepped over

  // --- dispatcher.cc: one event of the current pass, and the delta time after
  // it; non-zero after the end-of-track event.
  int16_t PrintTrackData();

  // --- scheduler.cc: every pending note, rest and measure comment up to
  // currentTime.
  void FlushNotes();

  // --- pitch.cc: pitch names, note heads and key comments.
  void PrintNoteName(int16_t key);
  void PrintNote(int16_t key, int16_t onVelocity, int16_t offVelocity, int16_t hasLength);
  void PrintKeyName(int16_t sf, int16_t mi);

  // --- control.cc: a control change, in its short, long or direct form.
  void PrintControl(uint8_t controller, uint8_t value);

  // --- meta.cc: meta events and the byte-run routines.
  int16_t PrintMeta(uint8_t status, uint8_t type);
  void DumpBytes(int32_t length);  // a counted run of bytes as "$%02X" items
  // Reads `count` bytes into a new NUL-terminated string that the caller owns
  // (free it with std::free). The string grows with the bytes actually read, so
  // a length the file does not hold costs no more memory than the file has
  // bytes: the read meets the end of the file first. A count below 1 reads
  // nothing. Out of memory, it ends the conversion with ErrMemory(operation).
  char* ReadString(int32_t count, const char* operation);

  // --- sysex.cc: a system-exclusive message whose length byte is `length`.
  void PrintSysEx(uint8_t length);

  // --- side_by_side.cc: the passes of a large file side by side.
  bool SideBySideWanted() const;
  void ConvertSideBySide();         // format 1 and 2
  void ConvertFormat0SideBySide();  // format 0
};

}  // namespace zelk::detail
