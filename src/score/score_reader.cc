// The score back into a Standard MIDI File (score_reader.h).
//
// A score is read line by line, from the whole text or from a window onto
// the pieces an input hands over (ScoreText), which holds the line being
// read. The commonest lines of a track, in the forms the program writes
// them, are read straight from the text (QuickLine); every other line, and
// any line that is not quite of those forms, by the general reader, which
// alone says what is wrong with a line.
//
// The header block gives the division, the number of tracks and the song's
// directives, which become the leading meta events of the first track (only
// those that differ from what a file without them shows, so that the
// pre-scan of the next conversion finds the same).
// Each track's lines are then events at the track's running tick: a note
// entry is its note-on at the tick where it stands and its note-off at that
// tick plus its gate, a rest or a step moves the tick on, every other command
// is one event at the tick. Note-offs wait in a queue and are written before
// the first line whose tick passes theirs, and before any other event at
// their own tick: a note that a later command found ended had ended before
// that command.
//
// A note entry of gate 0 is a note still sounding when the conversion wrote
// it; the key stays down, and a later entry of the same key with the same
// on velocity is what remained of it (its note-off only). A note still down
// at the end of its track is left sounding, as it was.
//
// The file is built in one block as the tracks come: the header chunk, then
// each track's chunk, its header written when the track ends. A format 0
// score's tracks are merged as the file is handed out, in the order a first
// walk of them found.
#include "score/score_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "mml/controllers.h"
#include "mml/system_exclusive.h"

namespace zelk::detail {
namespace {

constexpr std::string_view kTrackInit = "@%0 @Q0 Q0 L0,0 L*0 L!0 O3 U64 @[3 @]3 @<+1 @>-1";
constexpr int64_t kMaxTick = 2147483647;

// ---------------------------------------------------------------------------
// System-exclusive names (mml/system_exclusive.h, which the conversion
// names them by).

// What a named system-exclusive command stands for: the bytes after F0 up
// to the data that the command lists.
enum class SysExKind : uint8_t { kGm, kGsSystem, kGsPart, kGsDisplay };
struct SysExName {
  std::string_view name;  // after the device name and its "-"
  SysExKind kind = SysExKind::kGm;
  std::array<uint8_t, 4> bytes{};  // GM: the two bytes after 7E 7F; GS system: the address; part: a2, then extra
  uint8_t count = 0;               // how many of `bytes` are the message's
  int16_t firstData = -1;          // part: the byte the data must begin with (-1: any)
};

constexpr std::size_t kSysExNameCount = 3 + std::size(mml::kGsSystemParams) + std::size(mml::kGsPartParams) + 1;

constexpr std::array<SysExName, kSysExNameCount> SysExNames() {
  std::array<SysExName, kSysExNameCount> names{};
  std::size_t n = 0;
  names[n++] = {"SYSTEM-ON", SysExKind::kGm, {mml::kGmSystemOn[0], mml::kGmSystemOn[1]}, 2};
  names[n++] = {"SYSTEM-OFF", SysExKind::kGm, {mml::kGmSystemOff[0], mml::kGmSystemOff[1]}, 2};
  names[n++] = {"RESET", SysExKind::kGsSystem,
                {mml::kGsReset[0], mml::kGsReset[1], mml::kGsReset[2], mml::kGsReset[3]}, 4};
  for (const mml::GsSystemParam& param : mml::kGsSystemParams)
    names[n++] = {param.name, SysExKind::kGsSystem, {0x40, param.a1, param.a2}, 3};
  for (const mml::GsPartParam& param : mml::kGsPartParams) {
    // The byte after a2 is the address's where the command lists what
    // follows it, else the data's first.
    if (param.advance == 4)
      names[n++] = {param.name, SysExKind::kGsPart, {param.a2, static_cast<uint8_t>(param.nextByte)}, 2};
    else
      names[n++] = {param.name, SysExKind::kGsPart, {param.a2}, 1, param.nextByte};
  }
  names[n++] = {"DISPLAY", SysExKind::kGsDisplay,
                {mml::kDisplayAddress[0], mml::kDisplayAddress[1], mml::kDisplayAddress[2]}, 3};
  return names;
}

constexpr std::array<SysExName, kSysExNameCount> kSysExNames = SysExNames();

template <std::size_t N>
bool StartsWith(const std::vector<uint8_t>& bytes, std::size_t at, const uint8_t (&pattern)[N]) {
  if (bytes.size() < at || bytes.size() - at < N) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (bytes[at + i] != pattern[i]) return false;
  }
  return true;
}

// Whether the conversion would give the data bytes of a system-exclusive
// message of fewer than 128 bytes a named command (under `modeMask`), so
// that a raw one must keep its raw form by another way.
bool WouldBeNamed(const std::vector<uint8_t>& m, uint8_t modeMask) {
  if ((modeMask & 1) != 0 && StartsWith(m, 0, mml::kGmHeader) &&
      (StartsWith(m, 2, mml::kGmSystemOn) || StartsWith(m, 2, mml::kGmSystemOff))) {
    return true;
  }
  if ((modeMask & 2) == 0) return false;
  if (StartsWith(m, 0, mml::kGsHeader)) {
    if (StartsWith(m, 4, mml::kGsReset)) return true;
    if (m.size() > 6 && m[4] == 0x40) {
      const uint8_t a1 = m[5];
      const uint8_t a2 = m[6];
      if (mml::FindGsSystemParam(a1, a2) != nullptr) return true;
      // A part's parameter (40 1x a2), with the byte after a2 that some of
      // them need.
      if ((a1 & 0x10) != 0 && mml::FindGsPartParam(a2, m.size() > 7 ? m[7] : -1) != nullptr) return true;
    }
  }
  return StartsWith(m, 0, mml::kDisplayHeader) && StartsWith(m, 4, mml::kDisplayAddress);
}

uint8_t RolandChecksum(const std::vector<uint8_t>& m, std::size_t from) {
  unsigned sum = 0;
  for (std::size_t i = from; i < m.size(); ++i) sum += m[i];
  return static_cast<uint8_t>((128u - (sum & 0x7Fu)) & 0x7Fu);
}

// ---------------------------------------------------------------------------
// The MIDI side: the file's bytes, written as they come.

// A block of bytes that grows at its end. Taken from malloc and grown by
// realloc, which moves a large block by its pages rather than copying it:
// only what is written is ever touched, so the file being built takes its
// own size and no more.
class Bytes {
 public:
  Bytes() = default;
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  ~Bytes() { std::free(data_); }

  std::size_t size() const { return size_; }
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  // Room for `count` bytes at the end; the bytes written there are kept by
  // Commit(the end of what was written).
  uint8_t* Room(std::size_t count) {
    if (capacity_ - size_ < count) Grow(count);
    return data_ + size_;
  }
  void Commit(uint8_t* end) { size_ = static_cast<std::size_t>(end - data_); }
  void Append(const void* bytes, std::size_t count) {
    if (count == 0) return;
    std::memcpy(Room(count), bytes, count);
    size_ += count;
  }

 private:
  [[gnu::noinline]] void Grow(std::size_t count) {
    std::size_t grown = capacity_ < (std::size_t{64} << 10) ? std::size_t{64} << 10 : capacity_ * 2;
    if (grown - size_ < count) grown = size_ + count;
    void* larger = std::realloc(data_, grown);
    if (larger == nullptr) {
#if defined(__cpp_exceptions)
      throw std::bad_alloc();
#else
      std::abort();
#endif
    }
    data_ = static_cast<uint8_t*>(larger);
    capacity_ = grown;
  }

  uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// A variable-length quantity at `q`; the end of it.
inline uint8_t* PutVarLenAt(uint8_t* q, uint32_t value) {
  if (value < 0x80) {
    *q = static_cast<uint8_t>(value);
    return q + 1;
  }
  uint8_t bytes[5];
  int n = 0;
  bytes[n++] = static_cast<uint8_t>(value & 0x7F);
  while ((value >>= 7) != 0) bytes[n++] = static_cast<uint8_t>(0x80 | (value & 0x7F));
  while (n > 0) *q++ = bytes[--n];
  return q;
}

void PutWord32(uint8_t* q, std::size_t value) {
  for (int i = 0; i < 4; ++i) q[i] = static_cast<uint8_t>((value >> (24 - 8 * i)) & 0xFF);
}

struct NoteOff {
  uint32_t tick;
  uint64_t column;  // of the entry's gate
  uint64_t order;   // the line of the entry that gave it
  uint8_t key;
  uint8_t velocity;
  bool alone;  // a note-off without a note-on
};

// The note-offs that wait, the earliest (by tick, then by the line that
// gave it) first: a binary heap.
class NoteOffs {
 public:
  bool empty() const { return heap_.empty(); }
  const NoteOff& top() const { return heap_.front(); }
  // Whether the earliest is due before `tick` and `order`.
  bool DueBefore(uint32_t tick, uint64_t order) const {
    return !heap_.empty() && (heap_[0].tick < tick || (heap_[0].tick == tick && heap_[0].order < order));
  }
  void clear() { heap_.clear(); }
  void push(const NoteOff& off) {
    std::size_t i = heap_.size();
    heap_.push_back(off);
    while (i > 0) {
      const std::size_t parent = (i - 1) / 2;
      if (!Before(off, heap_[parent])) break;
      heap_[i] = heap_[parent];
      i = parent;
    }
    heap_[i] = off;
  }
  void pop() {
    const NoteOff last = heap_.back();
    heap_.pop_back();
    const std::size_t n = heap_.size();
    if (n == 0) return;
    std::size_t i = 0;
    for (;;) {
      std::size_t child = 2 * i + 1;
      if (child >= n) break;
      if (child + 1 < n && Before(heap_[child + 1], heap_[child])) ++child;
      if (!Before(heap_[child], last)) break;
      heap_[i] = heap_[child];
      i = child;
    }
    heap_[i] = last;
  }

 private:
  static bool Before(const NoteOff& a, const NoteOff& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
  }
  std::vector<NoteOff> heap_;
};

// Where a track's events lie in the file.
struct Track {
  std::size_t chunk = 0;   // its chunk's header ("MTrk" and the size)
  std::size_t begin = 0;   // its first event's delta time
  std::size_t end = 0;     // past its last event (before its end of track)
  uint32_t lastTick = 0;
  std::size_t headerEnd = 0;  // the first track: where the song's directives end
  // What the track holds, for the shape of a format 0 score.
  bool channelEvents = false;
  bool otherEvents = false;  // meta (but its end) or system-exclusive
  int channelLine = -1;      // the channel of its @Z lines, -2 when they differ
  uint32_t endTick = 0;
};

// The score's text: the whole of it, or a window onto pieces that an input
// hands over, which holds the line being read (and, for the song's texts in
// the header, the lines after it), refilled as the lines are read.
class ScoreText {
 public:
  explicit ScoreText(std::string_view whole) : data_(whole.data()), size_(whole.size()), ended_(true) {
    total_ = whole.size();
    endsInNewline_ = !whole.empty() && whole.back() == '\n';
  }
  explicit ScoreText(ScoreInput& input) : input_(&input) {}

  const char* data() const { return data_; }
  std::size_t size() const { return size_; }     // bytes in the window
  uint64_t base() const { return base_; }        // the offset of the window in the score
  bool ended() const { return ended_; }
  bool empty() const { return ended_ && total_ == 0; }
  bool endsInNewline() const { return endsInNewline_; }

  // More of the score at the window's end, the bytes before `keep` (an
  // offset in the window) let go: false at the score's end. The window may
  // move: its bytes' offsets fall by the return of shift().
  bool More(std::size_t keep);
  std::size_t shift() const { return shift_; }

 private:
  ScoreInput* input_ = nullptr;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  uint64_t base_ = 0;
  std::size_t shift_ = 0;
  bool ended_ = false;
  uint64_t total_ = 0;
  bool endsInNewline_ = false;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
};

bool ScoreText::More(std::size_t keep) {
  shift_ = 0;
  if (ended_) return false;
  char* buffer = buffer_.get();
  if (keep > 0) {
    std::memmove(buffer, buffer + keep, size_ - keep);
    size_ -= keep;
    base_ += keep;
    shift_ = keep;
  }
  if (capacity_ - size_ < kScorePiece / 2) {
    const std::size_t grown = capacity_ == 0 ? kScorePiece : capacity_ * 2;
    std::unique_ptr<char[]> larger(new char[grown]);
    if (size_ > 0) std::memcpy(larger.get(), buffer, size_);
    buffer_ = std::move(larger);
    capacity_ = grown;
    buffer = buffer_.get();
  }
  data_ = buffer;
  const std::size_t got = input_->Read(buffer + size_, capacity_ - size_);
  if (got == 0) {
    ended_ = true;
    return false;
  }
  endsInNewline_ = buffer[size_ + got - 1] == '\n';
  size_ += got;
  total_ += got;
  return true;
}

// ---------------------------------------------------------------------------
// The reader.

class Compiler {
 public:
  Compiler(ScoreText& text, ScoreFault& fault) : text_(text), fault_(fault) {}
  bool Run();
  uint64_t FileSize() const;
  bool WriteFile(const std::function<bool(std::string_view)>& put) const;

 private:
  // --- Lines.
  bool NextLine();  // the next line into lineBegin_..end_; false at the end of the text
  bool NextLineSlow(const char* from);
  // More of the score at the window's end, the line being read (and what
  // follows it) kept: false at the score's end.
  bool ReadOn();
  // Offsets from the line's beginning, whatever lines they reach into: the
  // first '\n' from `from` on (npos: none before the score's end), the byte
  // at `at` (-1 past the score's end), and how much of the window lies at
  // the line's beginning and after it.
  std::size_t FindNewline(std::size_t from);
  int ByteAt(std::size_t at);
  std::size_t WindowEnd() const;
  [[gnu::cold]] [[gnu::noinline]] bool Fail(const char* at, const char* expected) {
    fault_.line = lineNumber_;
    fault_.column = static_cast<uint64_t>(at - lineBegin_) + 1;
    fault_.expected = expected;
    return false;
  }
  [[gnu::cold]] [[gnu::noinline]] bool FailAt(uint64_t line, uint64_t column, const char* expected) {
    fault_.line = line;
    fault_.column = column;
    fault_.expected = expected;
    return false;
  }
  [[gnu::cold]] [[gnu::noinline]] bool FailAtEnd(const char* expected) {
    fault_.line = lineNumber_ + (text_.empty() || text_.endsInNewline() ? 1 : 0);
    fault_.column = 1;
    fault_.expected = expected;
    return false;
  }

  // --- Pieces of a line, at p_ (advanced past what they read).
  bool AtEnd() const { return p_ >= end_; }
  char Peek() const { return p_ < end_ ? *p_ : '\0'; }
  bool Take(char c) {
    if (p_ < end_ && *p_ == c) {
      ++p_;
      return true;
    }
    return false;
  }
  bool Take(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) >= word.size() && std::memcmp(p_, word.data(), word.size()) == 0) {
      p_ += word.size();
      return true;
    }
    return false;
  }
  void SkipSpaces() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t')) ++p_;
  }
  // A decimal number (spaces before it, a sign where `low` is negative) within [low, high].
  bool Number(int64_t low, int64_t high, const char* expected, int64_t& value, bool spaces = true) {
    if (spaces) SkipSpaces();
    const char* at = p_;
    bool negative = false;
    if (low < 0 && p_ < end_ && (*p_ == '-' || *p_ == '+')) negative = *p_++ == '-';
    if (p_ >= end_ || static_cast<unsigned>(*p_ - '0') > 9) return Fail(at, expected);
    int64_t v = *p_++ - '0';
    while (p_ < end_ && static_cast<unsigned>(*p_ - '0') <= 9) {
      v = v * 10 + (*p_++ - '0');
      if (v > (int64_t{1} << 40)) return Fail(at, expected);
    }
    if (negative) v = -v;
    if (v < low || v > high) return Fail(at, expected);
    value = v;
    return true;
  }
  bool Byte(const char* expected, uint8_t& value) {  // "$XX"
    const char* at = p_;
    if (!Take('$') || end_ - p_ < 2) return Fail(at, expected);
    int v = 0;
    for (int i = 0; i < 2; ++i) {
      const char c = *p_++;
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (d < 0) return Fail(at, expected);
      v = v * 16 + d;
    }
    value = static_cast<uint8_t>(v);
    return true;
  }
  // "$XX,$XX,..." up to `close` (not taken).
  bool ByteList(char close, std::vector<uint8_t>& bytes);
  // The end of a command: nothing, or a comment.
  bool LineEnd() {
    SkipSpaces();
    if (AtEnd() || *p_ == ';') return true;
    return Fail(p_, "the end of the line or a comment after \";\" was expected");
  }
  // A quoted text with the escapes of the score's texts, the opening quote taken.
  bool QuotedText(std::string& bytes, bool display);

  // --- The header.
  bool ReadHeader();
  bool RawText(std::string& text);
  bool InfoText(std::string& info);
  void SkipLinesTo(std::size_t after);

  // --- The tracks.
  void BeginTrack();
  void EndTrack(uint32_t endTick);
  bool ReadTrack(int number, bool fresh);
  bool QuickLine();
  bool Finish();
  bool ReadBodyLine(int number);
  bool ReadNote(bool direct);
  bool ReadNamedCommand();   // "${...}"
  bool ReadMetaCommand();    // "@{...}"
  int64_t EchoedValue(uint8_t controller) const;
  bool ReadRaw();            // "X ..."
  bool Key(int64_t& key);    // "o4c+" and the like

  // --- Events.
  Track& track() { return tracks_.back(); }
  // The delta time of an event at `tick` written, and room for `count` bytes after it.
  uint8_t* EventAt(uint32_t tick, std::size_t count) {
    ++events_;
    Track& t = tracks_.back();
    uint8_t* q = PutVarLenAt(out_.Room(count + 5), tick - t.lastTick);
    t.lastTick = tick;
    return q;
  }
  void ReleaseUpTo(uint32_t tick, uint64_t order) {
    if (offs_.DueBefore(tick, order)) Release(tick, order);
  }
  void Release(uint32_t tick, uint64_t order);
  void WriteOff(const NoteOff& off) {
    uint8_t* q = EventAt(off.tick, 3);
    q[0] = static_cast<uint8_t>(0x80 | (channel_ < 0 ? 0 : channel_));
    q[1] = off.key;
    q[2] = off.velocity;
    out_.Commit(q + 3);
  }
  void EventBytes(uint32_t tick, const uint8_t* bytes, std::size_t count) {
    uint8_t* q = EventAt(tick, count);
    std::memcpy(q, bytes, count);
    out_.Commit(q + count);
  }
  // A channel message of one or two data bytes.
  [[gnu::always_inline]] inline void Channel(uint8_t kind, uint8_t first, uint8_t second, int count, uint64_t order = 0);
  void Channel(uint8_t kind, uint8_t first) { Channel(kind, first, 0, 1); }
  void Channel(uint8_t kind, uint8_t first, uint8_t second) { Channel(kind, first, second, 2); }
  void WriteGroup();
  void Meta(uint8_t type, std::string_view data);
  void SysEx(uint8_t status, const std::vector<uint8_t>& data, bool longLength);
  uint32_t Now() const { return static_cast<uint32_t>(time_); }
  bool Advance(int64_t ticks, const char* at);

  // The merged track written to `out`; with `order`, the index of the track
  // each event comes from appended to it.
  template <typename Out>
  void Merge(Out& out, std::vector<uint8_t>* order) const;
  template <typename Out>
  void MergeInOrder(Out& out) const;
  void FileHeader(uint8_t* q, bool merge) const;

  ScoreText& text_;
  ScoreFault& fault_;
  std::size_t next_ = 0;  // offset in the window of the next line
  uint64_t lineNumber_ = 0;
  const char* lineBegin_ = nullptr;
  const char* p_ = nullptr;
  const char* end_ = nullptr;
  bool pendingLine_ = false;  // the line has been read and not yet used
  // The track's number and a tab, as its lines begin: their size, and their
  // bytes as the first 8 bytes of a line read as one word show them.
  std::size_t trackPrefixSize_ = 0;
  uint64_t trackPrefixWord_ = 0;
  uint64_t trackPrefixMask_ = 0;

  // The header.
  int64_t announced_ = -1;  // "Number of track", -1: not given
  int64_t format_ = 1;
  int64_t division_ = 480;
  uint8_t modeMask_ = 0;
  bool includes_ = false;

  // The tracks.
  Bytes out_;  // the file: its header, then each track's chunk
  std::vector<Track> tracks_;
  int64_t scoreTracks_ = 0;
  // What Finish made of them.
  bool merge_ = false;
  int64_t fileFormat_ = 1;
  int64_t trackCount_ = 0;
  uint64_t mergedSize_ = 0;
  uint64_t events_ = 0;  // events written (of every track, but the ends)
  // The merged file's events, by the index of the track each comes from,
  // where there are few enough tracks: the order is found once.
  std::vector<uint8_t> order_;
  int64_t time_ = 0;
  int channel_ = -1;
  int64_t flushAt_ = -1;    // the tick of the last command
  uint64_t flushLine_ = 0;  // and its line
  void Flushed() {
    flushAt_ = time_;
    flushLine_ = lineNumber_;
  }
  struct NoteEntry {
    uint8_t key;
    bool zero;  // "*": no length
    bool held;  // gate 0: still sounding
    uint8_t on;
    uint8_t off;
    int64_t gate;
    uint64_t line;
    uint64_t gateColumn;
  };
  std::vector<NoteEntry> group_;  // the note entries at the current tick
  bool channelPending_ = false;  // a channel line waits for its message
  std::array<bool, 128> sounding_{};
  std::array<uint8_t, 128> onVelocity_{};
  NoteOffs offs_;
};

bool Compiler::NextLine() {
  const char* from = text_.data() + next_;
  const char* limit = text_.data() + text_.size();
  if (from < limit) {
    // A line is some 10 to 20 bytes: its end found 8 bytes at a time.
    const char* q = from;
    while (limit - q >= 8) {
      uint64_t word;
      std::memcpy(&word, q, 8);
      const uint64_t x = word ^ 0x0A0A0A0A0A0A0A0AULL;
      const uint64_t found = (x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL;
      if (found != 0) {
        uint64_t first = found;
        if constexpr (std::endian::native == std::endian::little) {
          q += __builtin_ctzll(first) / 8;
        } else {
          while (*q != '\n') ++q;
        }
        lineBegin_ = from;
        end_ = q;
        if (end_ > lineBegin_ && end_[-1] == '\r') --end_;
        p_ = lineBegin_;
        next_ = static_cast<std::size_t>(q + 1 - text_.data());
        ++lineNumber_;
        return true;
      }
      q += 8;
    }
  }
  return NextLineSlow(from);
}

// The end of a line past the window's last 8 bytes, or in the next piece.
bool Compiler::NextLineSlow(const char* from) {
  std::size_t begin = static_cast<std::size_t>(from - text_.data());
  std::size_t at = begin;  // scanned up to here
  std::size_t stop = 0;
  bool newline = false;
  for (;;) {
    const void* found = at < text_.size() ? std::memchr(text_.data() + at, '\n', text_.size() - at) : nullptr;
    if (found != nullptr) {
      stop = static_cast<std::size_t>(static_cast<const char*>(found) - text_.data());
      newline = true;
      break;
    }
    at = text_.size();
    const bool more = text_.More(begin);
    begin -= text_.shift();
    at -= text_.shift();
    if (!more) {
      if (begin >= text_.size()) {
        next_ = text_.size();
        return false;
      }
      stop = text_.size();  // the last line, without its end
      break;
    }
  }
  lineBegin_ = text_.data() + begin;
  end_ = text_.data() + stop;
  if (end_ > lineBegin_ && end_[-1] == '\r') --end_;
  p_ = lineBegin_;
  next_ = newline ? stop + 1 : stop;
  ++lineNumber_;
  return true;
}

// More of the score in the window, the line being read kept in it.
bool Compiler::ReadOn() {
  const char* data = text_.data();
  const std::size_t line = static_cast<std::size_t>(lineBegin_ - data);
  const std::size_t p = static_cast<std::size_t>(p_ - data);
  const std::size_t end = static_cast<std::size_t>(end_ - data);
  const bool more = text_.More(line);
  const std::size_t s = text_.shift();
  lineBegin_ = text_.data() + (line - s);
  p_ = text_.data() + (p - s);
  end_ = text_.data() + (end - s);
  next_ -= s;
  return more;
}

std::size_t Compiler::FindNewline(std::size_t from) {
  std::size_t at = from;
  for (;;) {
    const std::size_t line = static_cast<std::size_t>(lineBegin_ - text_.data());
    if (line + at < text_.size()) {
      const void* found = std::memchr(lineBegin_ + at, '\n', text_.size() - line - at);
      if (found != nullptr) return static_cast<std::size_t>(static_cast<const char*>(found) - lineBegin_);
      at = text_.size() - line;
    }
    if (!ReadOn()) return std::string_view::npos;
  }
}

int Compiler::ByteAt(std::size_t at) {
  while (static_cast<std::size_t>(lineBegin_ - text_.data()) + at >= text_.size()) {
    if (!ReadOn()) return -1;
  }
  return static_cast<unsigned char>(lineBegin_[at]);
}

std::size_t Compiler::WindowEnd() const { return text_.size() - static_cast<std::size_t>(lineBegin_ - text_.data()); }

bool Compiler::ByteList(char close, std::vector<uint8_t>& bytes) {
  if (Peek() == close) return true;
  for (;;) {
    uint8_t b = 0;
    if (!Byte("a byte such as $7F was expected", b)) return false;
    bytes.push_back(b);
    if (!Take(',')) return true;
  }
}

bool Compiler::QuotedText(std::string& bytes, bool display) {
  // A display text escapes bytes below 0x20 and the quote only, and copies
  // the second byte of a Shift-JIS character whatever it is.
  bool trail = false;
  for (;;) {
    if (AtEnd()) return Fail(p_, "a closing '\"' was expected");
    const uint8_t c = static_cast<uint8_t>(*p_);
    if (display && trail && !(c == '"' && end_ - p_ >= 2 && p_[1] == '}')) {
      // (A text that ends in a lead byte has the closing quote after it.)
      bytes.push_back(static_cast<char>(c));
      ++p_;
      trail = false;
      continue;
    }
    if (c == '"') {
      ++p_;
      return true;
    }
    if (c == '\\') {
      const char* at = p_++;
      if (Take('"')) {
        bytes.push_back('"');
      } else if (!display && Take('\\')) {
        bytes.push_back('\\');
      } else if (!display && Take('n')) {
        bytes.push_back('\n');
      } else if (!display && Take('r')) {
        bytes.push_back('\r');
      } else if (Peek() == '$') {
        uint8_t b = 0;
        if (!Byte("an escape such as \\$09 was expected", b)) return false;
        bytes.push_back(static_cast<char>(b));
      } else if (display) {
        bytes.push_back('\\');
      } else {
        return Fail(at, "an escape \\n, \\r, \\\", \\\\ or \\$XX was expected");
      }
      continue;
    }
    if (display && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC))) trail = true;
    bytes.push_back(static_cast<char>(c));
    ++p_;
  }
}

// ---------------------------------------------------------------------------
// The header block.

struct SongInfo {
  std::string title, copyright, programmer, instrument, memo, info;
  bool hasInfo = false;
  uint32_t tempo = 500000;
  std::array<uint8_t, 4> beat = {4, 2, 48, 8};
  std::array<uint8_t, 2> key = {0, 0};
};

// The exponent of a note value as the score writes it (2 to the power in
// 16 bits: 15 gives -32768, 16 and more 0).
bool ExponentOf(int64_t unit, uint8_t& exponent) {
  for (uint8_t e = 0; e < 15; ++e) {
    if (unit == (int64_t{1} << e)) {
      exponent = e;
      return true;
    }
  }
  if (unit == -32768) exponent = 15;
  else if (unit == 0) exponent = 16;
  else return false;
  return true;
}

bool IsTrackInit(const char* p, const char* end) {
  const char* q = p;
  while (q < end && *q >= '0' && *q <= '9') ++q;
  if (q == p || q >= end || *q != '\t') return false;
  ++q;
  return static_cast<std::size_t>(end - q) == kTrackInit.size() && std::memcmp(q, kTrackInit.data(), kTrackInit.size()) == 0;
}

}  // namespace

// The raw text of a song directive: everything after its opening quote up to
// the closing quote at the end of a line that the next directive follows (a
// text may hold line ends: the score has them as CR LF, the file as LF).
bool Compiler::RawText(std::string& text) {
  SkipSpaces();
  if (!Take('"')) return Fail(p_, "a text in '\"' was expected");
  // Offsets from the line's beginning, which stays in the window.
  const std::size_t begin = static_cast<std::size_t>(p_ - lineBegin_);
  // The text ends at the last '"' of a line whose next line is no part of
  // it: a directive, a comment, an empty line or the end.
  std::size_t at = begin;
  for (;;) {
    const std::size_t newline = FindNewline(at);
    const std::size_t stop = newline == std::string_view::npos ? WindowEnd() : newline;
    std::size_t last = stop;
    if (last > at && lineBegin_[last - 1] == '\r') --last;
    const bool closes = last > begin && lineBegin_[last - 1] == '"';
    const std::size_t after = newline == std::string_view::npos ? WindowEnd() : newline + 1;
    const int nextChar = ByteAt(after);
    if (closes && (nextChar == '#' || nextChar == ';' || nextChar == '\n' || nextChar == '\r' || nextChar < 0)) {
      const std::string_view raw(lineBegin_ + begin, last - 1 - begin);
      text.clear();
      for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        text.push_back(raw[i]);
      }
      SkipLinesTo(after);
      p_ = end_;
      return true;
    }
    if (newline == std::string_view::npos) return Fail(p_, "a text ending in '\"' was expected");
    at = after;
  }
}

// The information text, after ";\t\t": the rest of the line, and of the
// lines up to the empty line that ends the block.
bool Compiler::InfoText(std::string& info) {
  const std::size_t begin = static_cast<std::size_t>(p_ - lineBegin_);
  std::size_t cut = std::string_view::npos;
  for (std::size_t at = begin;;) {
    const std::size_t newline = FindNewline(at);
    if (newline == std::string_view::npos) break;
    const int after = ByteAt(newline + 1);
    if (after == '\n' || (after == '\r' && ByteAt(newline + 2) == '\n')) {
      cut = newline;
      break;
    }
    at = newline + 1;
  }
  if (cut == std::string_view::npos) cut = WindowEnd();
  std::string_view raw(lineBegin_ + begin, cut - begin);
  if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  info.clear();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    info.push_back(raw[i]);
  }
  SkipLinesTo(cut == WindowEnd() ? cut : cut + 1);
  return true;
}

// The lines up to `after` (an offset from the line's beginning) read past.
void Compiler::SkipLinesTo(std::size_t after) {
  const uint64_t stop = text_.base() + static_cast<uint64_t>(lineBegin_ - text_.data()) + after;
  while (text_.base() + next_ < stop) {
    if (!NextLine()) break;
  }
}

bool Compiler::ReadHeader() {
  SongInfo song;
  bool afterMemo = false;
  while (NextLine()) {
    if (IsTrackInit(p_, end_)) {
      pendingLine_ = true;
      break;
    }
    const bool wasAfterMemo = afterMemo;
    afterMemo = false;
    if (p_ == end_) continue;
    if (*p_ == ';') {
      if (wasAfterMemo && Take(";\t\t")) {
        InfoText(song.info);
        song.hasInfo = true;
        continue;
      }
      if (Take(";\tNumber of track :")) {
        if (!Number(-32768, 32767, "a number of tracks from -32768 to 32767 was expected", announced_)) return false;
        if (!LineEnd()) return false;
      }
      continue;
    }
    if (*p_ != '#') return Fail(p_, "a directive such as #DIVISION, or a track, was expected");
    if (Take("#FORMAT")) {
      if (!Number(0, 2, "a format 0, 1 or 2 was expected", format_) || !LineEnd()) return false;
    } else if (Take("#DIVISION")) {
      if (!Number(-32768, 32767, "a division from -32768 to 32767 was expected", division_) || !LineEnd()) return false;
    } else if (Take("#INCLUDE")) {
      SkipSpaces();
      includes_ = true;
      if (Take("<SMF_GM.SMI>")) modeMask_ |= 1;
      else if (Take("<ROL_GS.SMI>")) modeMask_ |= 2;
      else if (!Take("<SMFSTD.SMI>")) return Fail(p_, "<SMFSTD.SMI>, <SMF_GM.SMI> or <ROL_GS.SMI> was expected");
      if (!LineEnd()) return false;
    } else if (Take("#TEMPO-M")) {
      int64_t v = 0;
      if (!Number(0, 16777215, "a tempo from 0 to 16777215 microseconds was expected", v) || !LineEnd()) return false;
      song.tempo = static_cast<uint32_t>(v);
    } else if (Take("#BEAT")) {
      int64_t n = 0, d = 0, c = 0, t = 0;
      const char* at = nullptr;
      if (!Number(0, 255, "a number of beats from 0 to 255 was expected", n)) return false;
      if (!Take('/')) return Fail(p_, "'/' was expected");
      at = p_;
      if (!Number(-32768, 32767, "a note value such as 4 was expected", d)) return false;
      if (!ExponentOf(d, song.beat[1])) return Fail(at, "a note value that is a power of 2 was expected");
      if (!Take(',') || !Number(0, 255, "clocks per beat from 0 to 255 were expected", c)) return Fail(p_, "',' and clocks per beat were expected");
      if (!Take(',') || !Number(0, 255, "32nd notes per quarter from 0 to 255 were expected", t)) return Fail(p_, "',' and 32nd notes per quarter were expected");
      if (!LineEnd()) return false;
      song.beat = {static_cast<uint8_t>(n), song.beat[1], static_cast<uint8_t>(c), static_cast<uint8_t>(t)};
    } else if (Take("#KEY")) {
      int64_t sf = 0, mi = 0;
      if (!Number(-128, 127, "a number of sharps or flats from -128 to +127 was expected", sf)) return false;
      if (!Take(',') || !Number(0, 255, "a mode from 0 to 255 was expected", mi)) return Fail(p_, "',' and a mode were expected");
      if (!LineEnd()) return false;
      song.key = {static_cast<uint8_t>(sf & 0xFF), static_cast<uint8_t>(mi)};
    } else if (Take("#MUSIC-NAME")) {
      if (!RawText(song.title)) return false;
    } else if (Take("#COPYRIGHT")) {
      if (!RawText(song.copyright)) return false;
    } else if (Take("#PROGRAMMER")) {
      if (!RawText(song.programmer)) return false;
    } else if (Take("#INSTRUMENT")) {
      if (!RawText(song.instrument)) return false;
    } else if (Take("#MEMO")) {
      if (!RawText(song.memo)) return false;
      afterMemo = true;
    } else {
      return Fail(p_, "a directive such as #DIVISION, or a track, was expected");
    }
  }
  if (!includes_) modeMask_ = 3;

  // The song's directives are the leading events of the first track, each
  // only where it differs from what a file without it shows.
  BeginTrack();
  auto text = [&](uint8_t type, std::string_view tag, const std::string& body, bool always) {
    if (body.empty() && !always) return;
    std::string data(tag);
    data += body;
    Meta(type, data);
  };
  text(0x03, "", song.title, false);
  text(0x02, "", song.copyright, false);
  text(0x04, "", song.instrument, false);
  text(0x01, "PROGRAMMER:", song.programmer, false);
  text(0x01, "MEMO:", song.memo, false);
  if (song.hasInfo) text(0x01, "INFO:", song.info, true);
  if (song.tempo != 500000) {
    const char t[3] = {static_cast<char>(song.tempo >> 16), static_cast<char>((song.tempo >> 8) & 0xFF),
                       static_cast<char>(song.tempo & 0xFF)};
    Meta(0x51, std::string_view(t, 3));
  }
  if (song.beat != std::array<uint8_t, 4>{4, 2, 48, 8}) {
    const char b[4] = {static_cast<char>(song.beat[0]), static_cast<char>(song.beat[1]), static_cast<char>(song.beat[2]),
                       static_cast<char>(song.beat[3])};
    Meta(0x58, std::string_view(b, 4));
  }
  if (song.key[0] != 0 || song.key[1] != 0) {
    const char k[2] = {static_cast<char>(song.key[0]), static_cast<char>(song.key[1])};
    Meta(0x59, std::string_view(k, 2));
  }
  track().headerEnd = out_.size();
  track().otherEvents = false;
  return true;
}

// ---------------------------------------------------------------------------
// Events.

void Compiler::Release(uint32_t tick, uint64_t order) {
  while (offs_.DueBefore(tick, order)) {
    const NoteOff off = offs_.top();
    offs_.pop();
    WriteOff(off);
    track().channelEvents = true;
  }
}

inline void Compiler::Channel(uint8_t kind, uint8_t first, uint8_t second, int count, uint64_t order) {
  if (kind != 0x90 && !group_.empty()) WriteGroup();
  ReleaseUpTo(Now(), order != 0 ? order : lineNumber_);
  channelPending_ = false;
  if (kind != 0x90) Flushed();
  uint8_t* q = EventAt(Now(), 3);
  q[0] = static_cast<uint8_t>(kind | (channel_ < 0 ? 0 : channel_));
  q[1] = first;
  q[2] = second;
  out_.Commit(q + 1 + count);
  track().channelEvents = true;
}

void Compiler::Meta(uint8_t type, std::string_view data) {
  ReleaseUpTo(Now(), lineNumber_);
  Flushed();
  uint8_t* q = EventAt(Now(), 2 + 5 + data.size());
  q[0] = 0xFF;
  q[1] = type;
  q = PutVarLenAt(q + 2, static_cast<uint32_t>(data.size()));
  if (!data.empty()) std::memcpy(q, data.data(), data.size());
  out_.Commit(q + data.size());
  track().otherEvents = true;
}

void Compiler::SysEx(uint8_t status, const std::vector<uint8_t>& data, bool longLength) {
  ReleaseUpTo(Now(), lineNumber_);
  Flushed();
  uint8_t* q = EventAt(Now(), 1 + 5 + data.size());
  *q++ = status;
  if (longLength && data.size() < 0x80) {
    // The length in two bytes: a message the conversion would name keeps
    // its raw form so.
    *q++ = 0x80;
    *q++ = static_cast<uint8_t>(data.size());
  } else {
    q = PutVarLenAt(q, static_cast<uint32_t>(data.size()));
  }
  if (!data.empty()) std::memcpy(q, data.data(), data.size());
  out_.Commit(q + data.size());
  track().otherEvents = true;
}

bool Compiler::Advance(int64_t ticks, const char* at) {
  if (time_ + ticks > kMaxTick) return Fail(at, "a number of ticks that keeps the track within 2147483647 was expected");
  time_ += ticks;
  return true;
}

// ---------------------------------------------------------------------------
// The tracks.

// A track's chunk begun: its header, written when the track ends.
void Compiler::BeginTrack() {
  Track t;
  t.chunk = out_.size();
  out_.Commit(out_.Room(8) + 8);
  t.begin = out_.size();
  tracks_.push_back(t);
}

// The track's end of track, and its chunk's header.
void Compiler::EndTrack(uint32_t endTick) {
  Track& t = track();
  t.endTick = endTick;
  t.end = out_.size();
  uint8_t* q = PutVarLenAt(out_.Room(8), t.endTick - t.lastTick);
  q[0] = 0xFF;
  q[1] = 0x2F;
  q[2] = 0x00;
  out_.Commit(q + 3);
  uint8_t* chunk = out_.data() + t.chunk;
  std::memcpy(chunk, "MTrk", 4);
  PutWord32(chunk + 4, out_.size() - t.begin);
}

bool Compiler::ReadTrack(int number, bool fresh) {
  if (fresh) BeginTrack();
  // What its lines begin with: "12\t".
  {
    char digits[8];
    int n = 0;
    for (int v = number; v > 0 && n < 7; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
    char prefix[8] = {};
    trackPrefixSize_ = 0;
    while (n > 0) prefix[trackPrefixSize_++] = digits[--n];
    prefix[trackPrefixSize_++] = '\t';
    // As the bytes of the line read as one word.
    char mask[8] = {};
    std::memset(mask, 0xFF, trackPrefixSize_);
    std::memcpy(&trackPrefixWord_, prefix, 8);
    std::memcpy(&trackPrefixMask_, mask, 8);
  }
  time_ = 0;
  channel_ = -1;
  sounding_.fill(false);
  onVelocity_.fill(0);
  flushAt_ = -1;
  flushLine_ = 0;
  group_.clear();
  channelPending_ = false;
  offs_.clear();
  for (;;) {
    if (QuickLine()) continue;
    if (!NextLine()) break;
    if (p_ == end_ || *p_ == ';') continue;  // an empty line, a comment of the user's
    const char* at = p_;
    int64_t n = 0;
    if (!Number(1, 1 << 20, "a line of the track, beginning with its number and a tab, was expected", n, false)) return false;
    if (n != number) return Fail(at, "the number of the track being read was expected");
    if (!Take('\t')) return Fail(p_, "a tab after the track's number was expected");
    if (Take("@E")) {
      if (!LineEnd()) return false;
      WriteGroup();
      // What still waits is written; a note-off after the end's own tick
      // comes before it, and the end's delta time goes round 2^32 back to
      // that tick, as a file whose times wrap has it. Such a file's score
      // gives the note whole only where it was written at the end: a note
      // that a command after its note-on wrote as held, or a note-off
      // without a note-on, would stand at its own tick past the end.
      while (!offs_.empty()) {
        const NoteOff off = offs_.top();
        offs_.pop();
        if (off.tick > Now() && (off.alone || flushLine_ > off.order))
          return FailAt(off.order, off.column, "a gate that ends by the track's end, @E, was expected");
        WriteOff(off);
      }
      EndTrack(Now());
      return true;
    }
    if (!ReadBodyLine(number)) return false;
  }
  return FailAtEnd("the end of the track, @E, was expected");
}

namespace {

// Unsigned decimal digits at `q` (advanced): at least one and at most
// `most`, the byte after them no digit, and at most most + 1 bytes read.
[[gnu::always_inline]] inline bool QuickDigits(const char*& q, int most, uint64_t& value) {
  uint64_t v = static_cast<unsigned char>(q[0]) - uint32_t{'0'};
  if (v > 9) return false;
  int i = 1;
  for (;; ++i) {
    const uint32_t d = static_cast<unsigned char>(q[i]) - uint32_t{'0'};
    if (d > 9) break;
    if (i == most) return false;
    v = v * 10 + d;
  }
  q += i;
  value = v;
  return true;
}

// Spaces at `q` (advanced), at most 8.
[[gnu::always_inline]] inline bool QuickSpaces(const char*& q) {
  int i = 0;
  while (q[i] == ' ') {
    if (++i > 8) return false;
  }
  q += i;
  return true;
}

// "\r\n" or "\n" at `q` (advanced past it).
[[gnu::always_inline]] inline bool QuickBreak(const char*& q) {
  if (q[0] == '\n') {
    q += 1;
    return true;
  }
  if (q[0] == '\r' && q[1] == '\n') {
    q += 2;
    return true;
  }
  return false;
}

}  // namespace

// The commonest lines of a track in the forms the program writes them, read
// straight from the window: a note entry, a rest, a comment, an expression,
// volume or pan, a pitch bend, a channel pressure. False, with nothing done,
// for any other line, for one that has more or other than those forms (a
// comment after it, a sign, a tab, more spaces), or one near the window's
// end: the general reader reads those, and it alone says what is wrong with
// a line. Every form read here is found within kQuickLine bytes of the line's
// beginning, so no byte is read past the window.
bool Compiler::QuickLine() {
  constexpr std::ptrdiff_t kQuickLine = 128;
  const char* q = text_.data() + next_;
  const char* const limit = text_.data() + text_.size();
  if (limit - q < kQuickLine) return false;
  // The track's number and its tab, as the program writes them: the first
  // 8 bytes, of which those of the number and the tab.
  uint64_t word;
  std::memcpy(&word, q, 8);
  if ((word & trackPrefixMask_) != trackPrefixWord_) return false;
  q += trackPrefixSize_;
  const char c = *q;
  if (c == 'o') {
    ++q;
    if (static_cast<unsigned>(q[0] - '0') > 9 || q[1] < 'a' || q[1] > 'g') return false;
    static constexpr int8_t kClass[7] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
    int key = (q[0] - '0' + 1) * 12 + kClass[q[1] - 'a'];
    q += 2;
    if (*q == '+') {
      ++key;
      ++q;
    } else if (*q == '-') {
      --key;
      ++q;
    }
    if (key > 127 || !QuickSpaces(q) || *q != '(') return false;
    ++q;
    uint64_t on = 0, off = 64, step = 0, gate = 0;
    if (!QuickSpaces(q) || !QuickDigits(q, 3, on) || on > 127) return false;
    if (*q == ',') {
      ++q;
      if (!QuickSpaces(q) || !QuickDigits(q, 3, off) || off > 127) return false;
    }
    if (*q != ')') return false;
    ++q;
    if (!QuickDigits(q, 10, step) || step > kMaxTick || *q != ',') return false;
    ++q;
    const auto gateColumn = static_cast<uint64_t>(q - (text_.data() + next_)) + 1;
    if (!QuickDigits(q, 10, gate) || gate > kMaxTick || !QuickBreak(q)) return false;
    if (time_ + static_cast<int64_t>(gate) > kMaxTick || time_ + static_cast<int64_t>(step) > kMaxTick) return false;
    next_ = static_cast<std::size_t>(q - text_.data());
    ++lineNumber_;
    group_.push_back({static_cast<uint8_t>(key), false, gate == 0, static_cast<uint8_t>(on), static_cast<uint8_t>(off),
                      static_cast<int64_t>(gate), lineNumber_, gateColumn});
    if (step > 0) WriteGroup();
    time_ += static_cast<int64_t>(step);
    return true;
  }
  if (c == 'R') {
    ++q;
    uint64_t ticks = 0;
    if (!QuickDigits(q, 10, ticks) || ticks > kMaxTick || !QuickBreak(q) ||
        time_ + static_cast<int64_t>(ticks) > kMaxTick)
      return false;
    next_ = static_cast<std::size_t>(q - text_.data());
    ++lineNumber_;
    if (!group_.empty()) WriteGroup();
    time_ += static_cast<int64_t>(ticks);
    return true;
  }
  if (c == '\t' || c == ' ' || c == ';') {
    // A comment (the measure comments), as the general reader reads past it.
    while (q < limit && (*q == ' ' || *q == '\t')) ++q;
    if (q >= limit || *q != ';') return false;
    const void* newline = std::memchr(q, '\n', static_cast<std::size_t>(limit - q));
    if (newline == nullptr) return false;
    next_ = static_cast<std::size_t>(static_cast<const char*>(newline) + 1 - text_.data());
    ++lineNumber_;
    return true;
  }
  uint8_t kind = 0, controller = 0;
  if (c == 'W' || c == 'V' || c == 'P') {
    kind = 0xB0;
    controller = static_cast<uint8_t>(c == 'V' ? 7 : c == 'P' ? 10 : 11);
    ++q;
  } else if (c == '@' && (q[1] == 'B' || q[1] == 'C')) {
    kind = q[1] == 'B' ? 0xE0 : 0xD0;
    q += 2;
  } else {
    return false;
  }
  if (!QuickSpaces(q)) return false;
  bool negative = false;
  if (kind == 0xE0 && *q == '-') {
    negative = true;
    ++q;
  }
  uint64_t u = 0;
  if (!QuickDigits(q, 5, u) || !QuickBreak(q)) return false;
  const int32_t v = negative ? -static_cast<int32_t>(u) : static_cast<int32_t>(u);
  if (kind == 0xE0 ? v < -8192 || v > 8191 : v > 127) return false;
  next_ = static_cast<std::size_t>(q - text_.data());
  ++lineNumber_;
  if (!group_.empty()) WriteGroup();
  if (kind == 0xB0) {
    Channel(0xB0, controller, static_cast<uint8_t>(v));
  } else if (kind == 0xD0) {
    Channel(0xD0, static_cast<uint8_t>(v));
  } else {
    const uint32_t bend = static_cast<uint32_t>(v + 8192);
    Channel(0xE0, static_cast<uint8_t>(bend & 0x7F), static_cast<uint8_t>(bend >> 7));
  }
  return true;
}

bool Compiler::Key(int64_t& key) {
  const char* at = p_;
  int64_t octave = 0;
  if (!Take('o')) return Fail(at, "a note such as o4c was expected");
  if (!Number(-1, 9, "an octave from -1 to 9 was expected", octave, false)) return false;
  static constexpr int8_t kClass[7] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
  const char letter = Peek();
  if (letter < 'a' || letter > 'g') return Fail(p_, "a pitch name from a to g was expected");
  ++p_;
  int64_t k = (octave + 1) * 12 + kClass[letter - 'a'];
  if (Take('+')) ++k;
  else if (Take('-')) --k;
  if (k < 0 || k > 127) return Fail(at, "a key from o-1c to o9g was expected");
  key = k;
  return true;
}

bool Compiler::ReadNote(bool direct) {
  const char* at = p_;
  int64_t key = 0;
  bool zero = false;  // the "*" of a note of no length
  if (direct) {
    ++p_;  // "!"
    if (Take('!')) {
      // "!!%3d(%3d)": polyphonic key pressure.
      int64_t value = 0;
      if (!Number(0, 127, "a key from 0 to 127 was expected", key)) return false;
      if (!Take('(') || !Number(0, 127, "a pressure from 0 to 127 was expected", value) || !Take(')'))
        return Fail(p_, "a pressure from 0 to 127 in '(' ')' was expected");
      Channel(0xA0, static_cast<uint8_t>(key), static_cast<uint8_t>(value));
      return LineEnd();
    }
    zero = Take('*');
    if (!Number(0, 127, "a key from 0 to 127 was expected", key)) return false;
  } else {
    if (!Key(key)) return false;
    while (Take(' ')) {}
    if (Take("!(")) {
      int64_t value = 0;
      if (!Number(0, 127, "a pressure from 0 to 127 was expected", value)) return false;
      if (!Take(')')) return Fail(p_, "')' was expected");
      Channel(0xA0, static_cast<uint8_t>(key), static_cast<uint8_t>(value));
      return LineEnd();
    }
    zero = Take('*');
  }
  int64_t on = 0, off = 64;
  if (zero) {
    if (Take('(')) {
      if (!Number(0, 127, "a velocity from 0 to 127 was expected", off)) return false;
      if (!Take(')')) return Fail(p_, "')' was expected");
    } else {
      while (Take(' ')) {}
    }
  } else {
    while (Take(' ')) {}
    if (!Take('(')) return Fail(p_, "a velocity in '(' ')' was expected");
    if (!Number(0, 127, "a velocity from 0 to 127 was expected", on)) return false;
    if (Take(',') && !Number(0, 127, "a velocity from 0 to 127 was expected", off)) return false;
    if (!Take(')')) return Fail(p_, "')' was expected");
  }
  int64_t step = 0, gate = 0;
  const char* stepAt = p_;
  const char* gateAt = p_;
  if (!Number(0, kMaxTick, "a step from 0 to 2147483647 ticks was expected", step)) return false;
  if (!zero) {
    if (!Take(',')) return Fail(p_, "',' and a gate time were expected");
    gateAt = p_;
    if (!Number(0, kMaxTick, "a gate from 0 to 2147483647 ticks was expected", gate)) return false;
  }
  if (!LineEnd()) return false;
  if (time_ + gate > kMaxTick) return Fail(stepAt, "a gate that keeps the track within 2147483647 ticks was expected");

  group_.push_back({static_cast<uint8_t>(key), zero, !zero && gate == 0, static_cast<uint8_t>(on),
                    static_cast<uint8_t>(off), gate, lineNumber_, static_cast<uint64_t>(gateAt - lineBegin_) + 1});
  // The last entry of a chord has the step to what follows.
  if (step > 0) WriteGroup();
  (void)at;
  return Advance(step, stepAt);
}

// The note entries that start at one tick, in their order. An entry of a
// key still down, with its on velocity, is what remained of its note when a
// flush at this tick wrote it (its note-off only). That flush was made by a
// command here or by a note-on here; when the group has neither, and when a
// channel line waits for its message, one such entry is the key struck
// again, which made it: the last, as a key struck again sorts after what
// remained of the others.
void Compiler::WriteGroup() {
  if (group_.empty()) return;
  auto ambiguous = [&](const NoteEntry& e) {
    return sounding_[e.key] && !e.held && (e.zero || e.on == onVelocity_[e.key]);
  };
  if (group_.size() == 1) {
    // The commonest group, one entry: what the loops below come to for it.
    const NoteEntry e = group_[0];
    const bool a = ambiguous(e);
    const bool needStrike = a && (channelPending_ ? !e.zero : flushAt_ != time_);
    const bool remainder = a && !needStrike;
    const uint8_t k = e.key;
    const bool orphan = !sounding_[k] && !e.zero && !e.held && e.on == 0;
    if (!remainder && !orphan) {
      const uint8_t velocity = e.zero ? 64 : e.on;
      Channel(0x90, k, velocity, 2, e.line);
      onVelocity_[k] = velocity;
    }
    sounding_[k] = e.held;
    if (!e.held) offs_.push({static_cast<uint32_t>(time_ + e.gate), e.gateColumn, e.line, k, e.off, orphan});
    group_.clear();
    return;
  }
  bool struck = false;
  bool releasedHere = false;  // a note-off at this very tick: a channel message too
  bool anyHeld = false;
  std::size_t lastAmbiguous = group_.size();
  for (std::size_t i = 0; i < group_.size(); ++i) {
    const NoteEntry& e = group_[i];
    const bool a = ambiguous(e);
    struck = struck || !a;
    releasedHere = releasedHere || (a && e.zero);
    anyHeld = anyHeld || e.held;
    if (a) lastAmbiguous = i;
  }
  bool needStrike = !struck && (channelPending_ ? !releasedHere : flushAt_ != time_);
  // A key written still sounding and then again at the same tick was written
  // by a flush within the tick, after its note-on: the note-offs due here
  // come after that note-on (one of them made the flush at the next).
  std::size_t flushedAfter = 0;
  for (std::size_t i = 0; anyHeld && i < group_.size() && flushedAfter == 0; ++i) {
    if (!group_[i].held) continue;
    for (std::size_t j = i + 1; j < group_.size(); ++j)
      if (group_[j].key == group_[i].key) flushedAfter = i + 1;
  }
  std::size_t index = 0;
  for (const NoteEntry& e : group_) {
    const bool beforeFlush = index++ < flushedAfter;
    const bool a = ambiguous(e);
    const bool remainder = a && !(needStrike && index - 1 == lastAmbiguous);
    const uint8_t k = e.key;
    // An on velocity of 0 is no note-on's: a note-off without one, whose
    // entry shows the key's velocity as a track begins it.
    const bool orphan = !sounding_[k] && !e.zero && !e.held && e.on == 0;
    if (!remainder && !orphan) {
      const uint8_t velocity = e.zero ? 64 : e.on;
      Channel(0x90, k, velocity, 2, beforeFlush ? 1 : e.line);
      onVelocity_[k] = velocity;
    }
    sounding_[k] = e.held;
    if (!e.held) offs_.push({static_cast<uint32_t>(time_ + e.gate), e.gateColumn, e.line, k, e.off, orphan});
  }
  group_.clear();
}

bool Compiler::ReadBodyLine(int number) {
  (void)number;
  // Spaces and tabs before a comment; the measure comments among them.
  const char* start = p_;
  SkipSpaces();
  if (AtEnd() || *p_ == ';') return true;
  if (p_ != start && *p_ != 'R') p_ = start;
  const char* at = p_;
  const char c = *p_;
  if (c != 'o' && c != '!') WriteGroup();
  if (c == 'R') {
    ++p_;
    int64_t ticks = 0;
    if (!Number(0, kMaxTick, "a rest from 0 to 2147483647 ticks was expected", ticks, false)) return false;
    if (!LineEnd()) return false;
    return Advance(ticks, at);
  }
  if (c == 'o') return ReadNote(false);
  if (c == '!') return ReadNote(true);
  if (c == 'X') return ReadRaw();
  if (c == '$') return ReadNamedCommand();
  if (c == 'V' || c == 'P' || c == 'W') {
    ++p_;
    int64_t v = 0;
    if (!Number(0, 127, "a value from 0 to 127 was expected", v)) return false;
    Channel(0xB0, static_cast<uint8_t>(c == 'V' ? 7 : c == 'P' ? 10 : 11), static_cast<uint8_t>(v));
    return LineEnd();
  }
  if (c == '@') {
    if (Take("@{")) return ReadMetaCommand();
    ++p_;
    int64_t v = 0, w = 0;
    if (Take('Z')) {
      if (!Number(1, 16, "a channel from 1 to 16 was expected", v)) return false;
      ReleaseUpTo(Now(), lineNumber_);
      channel_ = static_cast<int>(v - 1);
      channelPending_ = true;
      Flushed();
      Track& t = track();
      t.channelLine = t.channelLine == -1 || t.channelLine == channel_ ? channel_ : -2;
      return LineEnd();
    }
    if (Take('C')) {
      if (!Number(0, 127, "a pressure from 0 to 127 was expected", v)) return false;
      Channel(0xD0, static_cast<uint8_t>(v));
      return LineEnd();
    }
    if (Take('B')) {
      if (!Number(-8192, 8191, "a pitch bend from -8192 to 8191 was expected", v)) return false;
      const uint32_t u = static_cast<uint32_t>(v + 8192);
      Channel(0xE0, static_cast<uint8_t>(u & 0x7F), static_cast<uint8_t>(u >> 7));
      return LineEnd();
    }
    if (Take('G')) {
      if (!Number(0, 127, "a controller from 0 to 127 was expected", v)) return false;
      if (!Take(',')) return Fail(p_, "',' and a value were expected");
      if (!Number(0, 127, "a value from 0 to 127 was expected", w)) return false;
      Channel(0xB0, static_cast<uint8_t>(v), static_cast<uint8_t>(w));
      return LineEnd();
    }
    if (!Number(0, 127, "a program from 0 to 127 was expected", v)) return false;
    Channel(0xC0, static_cast<uint8_t>(v));
    return LineEnd();
  }
  return Fail(at, "a note, a rest or a command of the score was expected");
}

bool Compiler::ReadNamedCommand() {
  const char* at = p_;
  if (!Take("${")) return Fail(at, "a command such as ${VOLUME:100} was expected");
  const char* nameBegin = p_;
  while (p_ < end_ && *p_ != ':' && *p_ != '}') ++p_;
  const std::string_view name(nameBegin, static_cast<std::size_t>(p_ - nameBegin));
  if (!Take(':')) return Fail(p_, "':' after the command's name was expected");
  int64_t v = 0, w = 0;
  auto close = [&]() {
    if (!Take('}')) return Fail(p_, "'}' was expected");
    return LineEnd();
  };
  if (name == "PROGRAM-CHANGE") {
    if (!Number(0, 127, "a program from 0 to 127 was expected", v)) return false;
    Channel(0xC0, static_cast<uint8_t>(v));
    return close();
  }
  if (name == "CHANNEL-PRESSURE") {
    if (!Number(0, 127, "a pressure from 0 to 127 was expected", v)) return false;
    Channel(0xD0, static_cast<uint8_t>(v));
    return close();
  }
  if (name == "PITCH-BEND") {
    if (!Number(-8192, 8191, "a pitch bend from -8192 to 8191 was expected", v)) return false;
    const uint32_t u = static_cast<uint32_t>(v + 8192);
    Channel(0xE0, static_cast<uint8_t>(u & 0x7F), static_cast<uint8_t>(u >> 7));
    return close();
  }
  if (name == "CONTROL-CHANGE") {
    if (!Number(0, 127, "a controller from 0 to 127 was expected", v)) return false;
    if (!Take(',')) return Fail(p_, "',' and a value were expected");
    if (!Number(0, 127, "a value from 0 to 127 was expected", w)) return false;
    Channel(0xB0, static_cast<uint8_t>(v), static_cast<uint8_t>(w));
    return close();
  }
  for (const mml::NamedController& control : mml::kControllers) {
    if (control.name != name) continue;
    // "${NAME:%3d}", or "${NAME:}" for a controller whose value the command
    // does not show.
    const bool hasValue = control.value == mml::ControllerValue::kWritten;
    if (hasValue && !Number(0, 127, "a value from 0 to 127 was expected", v)) return false;
    if (!hasValue) v = EchoedValue(control.controller);
    Channel(0xB0, control.controller, static_cast<uint8_t>(v));
    return close();
  }
  // System exclusive: GM-..., ROLAND-GS-X-..., ROLAND-GS-X-CH-....
  std::string_view rest = name;
  enum { kGm, kGs, kGsChannel } device;
  if (rest.starts_with("GM-")) {
    device = kGm;
    rest.remove_prefix(3);
  } else if (rest.starts_with("ROLAND-GS-X-CH-")) {
    device = kGsChannel;
    rest.remove_prefix(15);
  } else if (rest.starts_with("ROLAND-GS-X-")) {
    device = kGs;
    rest.remove_prefix(12);
  } else {
    return Fail(nameBegin, "the name of a command of the score was expected");
  }
  const SysExName* found = nullptr;
  for (const SysExName& s : kSysExNames) {
    if (s.name == rest && ((device == kGm) == (s.kind == SysExKind::kGm)) &&
        (device != kGsChannel || s.kind == SysExKind::kGsPart)) {
      found = &s;
      break;
    }
  }
  if (found == nullptr) return Fail(nameBegin, "the name of a command of the score was expected");
  std::vector<uint8_t> m;
  std::vector<uint8_t> data;
  int part = channel_ < 0 ? 0 : channel_;
  if (found->kind == SysExKind::kGsDisplay) {
    std::string textBytes;
    if (!Take('"')) return Fail(p_, "a text in '\"' was expected");
    if (!QuotedText(textBytes, true)) return false;
    data.assign(textBytes.begin(), textBytes.end());
  } else {
    if (device == kGsChannel) {
      uint8_t ch = 0;
      if (!Byte("the part's channel, $00 to $0F, was expected", ch) || ch > 0x0F) return Fail(p_, "the part's channel, $00 to $0F, was expected");
      part = ch;
      if (Peek() == ',') ++p_;
      else if (Peek() != '}') return Fail(p_, "',' was expected");
    }
    if (!ByteList('}', data)) return false;
  }
  if (!Take('}')) return Fail(p_, "'}' was expected");
  if (!LineEnd()) return false;
  std::size_t checksumFrom = 4;
  switch (found->kind) {
    case SysExKind::kGm:
      m = {mml::kGmHeader[0], mml::kGmHeader[1], found->bytes[0], found->bytes[1]};
      break;
    case SysExKind::kGsSystem:
      m.assign(std::begin(mml::kGsHeader), std::end(mml::kGsHeader));
      m.insert(m.end(), found->bytes.begin(), found->bytes.begin() + found->count);
      break;
    case SysExKind::kGsPart:
      m.assign(std::begin(mml::kGsHeader), std::end(mml::kGsHeader));
      m.push_back(0x40);
      m.push_back(static_cast<uint8_t>(0x10 | part));
      m.insert(m.end(), found->bytes.begin(), found->bytes.begin() + found->count);
      if (found->firstData >= 0 && (data.empty() || data[0] != found->firstData)) {
        if (!data.empty()) return Fail(at, "the mode's own value, $00 for MONO and $01 for POLY, was expected");
        // The mode byte, with the message's end as the second of the two
        // bytes that are not listed.
        m.push_back(static_cast<uint8_t>(found->firstData));
        m.push_back(0xF7);
        SysEx(0xF0, m, false);
        return true;
      }
      break;
    case SysExKind::kGsDisplay:
      m.assign(std::begin(mml::kDisplayHeader), std::end(mml::kDisplayHeader));
      m.insert(m.end(), found->bytes.begin(), found->bytes.begin() + found->count);
      break;
  }
  m.insert(m.end(), data.begin(), data.end());
  if (found->kind == SysExKind::kGm) {
    if (!data.empty()) m.push_back(0x00);
  } else {
    m.push_back(RolandChecksum(m, checksumFrom));
  }
  m.push_back(0xF7);
  if (m.size() >= 0x80) return Fail(at, "a message of fewer than 128 bytes was expected");
  SysEx(0xF0, m, false);
  return true;
}

// The value of a controller whose command shows none, from the echo that
// -V writes after it ("\t; @G120,  9"); 0 without one.
int64_t Compiler::EchoedValue(uint8_t controller) const {
  const std::string_view rest(p_, static_cast<std::size_t>(end_ - p_));
  const std::size_t at = rest.rfind("; @G");
  if (at == std::string_view::npos) return 0;
  int64_t numbers[2] = {0, 0};
  std::size_t i = at + 4;
  for (int64_t& n : numbers) {
    while (i < rest.size() && rest[i] == ' ') ++i;
    if (i >= rest.size() || rest[i] < '0' || rest[i] > '9') return 0;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && n < 1000) n = n * 10 + (rest[i++] - '0');
    if (&n == &numbers[0] && (i >= rest.size() || rest[i++] != ',')) return 0;
  }
  return numbers[0] == controller && numbers[1] <= 127 ? numbers[1] : 0;
}

bool Compiler::ReadMetaCommand() {
  const char* nameBegin = p_;
  while (p_ < end_ && *p_ != ':' && *p_ != '}') ++p_;
  const std::string_view name(nameBegin, static_cast<std::size_t>(p_ - nameBegin));
  if (!Take(':')) return Fail(p_, "':' after the command's name was expected");
  auto close = [&]() {
    if (!Take('}')) return Fail(p_, "'}' was expected");
    return LineEnd();
  };
  struct TextMeta {
    std::string_view name;
    uint8_t type;
  };
  static constexpr TextMeta kTexts[] = {{"REM", 0x01},     {"COPYRIGHT", 0x02}, {"TRACK-NAME", 0x03},
                                        {"TRACK-INST", 0x04}, {"MESSAGE", 0x05}, {"MARKER", 0x06},
                                        {"QUE-POINT", 0x07}};
  for (const TextMeta& t : kTexts) {
    if (t.name != name) continue;
    std::string bytes;
    if (!Take('"')) return Fail(p_, "a text in '\"' was expected");
    if (!QuotedText(bytes, false)) return false;
    if (!close()) return false;
    Meta(t.type, bytes);
    return true;
  }
  int64_t v = 0;
  if (name == "SEQUENCE-NUMBER" || name == "SMPTE") {
    std::vector<uint8_t> bytes;
    if (!ByteList('}', bytes) || !close()) return false;
    Meta(name == "SMPTE" ? 0x54 : 0x00, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return true;
  }
  if (name == "MIDI-PORT") {
    if (!Number(0, 255, "a port from 0 to 255 was expected", v) || !close()) return false;
    const char b = static_cast<char>(v);
    Meta(0x21, std::string_view(&b, 1));
    return true;
  }
  if (name == "TEMPO-M") {
    if (!Number(0, 4294967295, "a tempo from 0 to 4294967295 microseconds was expected", v) || !close()) return false;
    const uint32_t u = static_cast<uint32_t>(v);
    const char t[4] = {static_cast<char>(u >> 24), static_cast<char>((u >> 16) & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                       static_cast<char>(u & 0xFF)};
    Meta(0x51, u > 0xFFFFFF ? std::string_view(t, 4) : std::string_view(t + 1, 3));
    return true;
  }
  if (name == "BEAT") {
    int64_t n = 0, d = 0, c = 0, t = 0;
    uint8_t e = 0;
    if (!Number(0, 255, "a number of beats from 0 to 255 was expected", n)) return false;
    if (!Take('/')) return Fail(p_, "'/' was expected");
    const char* at = p_;
    if (!Number(-32768, 32767, "a note value such as 4 was expected", d)) return false;
    if (!ExponentOf(d, e)) return Fail(at, "a note value that is a power of 2 was expected");
    if (!Take(',') || !Number(0, 255, "clocks per beat from 0 to 255 were expected", c)) return Fail(p_, "',' and clocks per beat were expected");
    if (!Take(',') || !Number(0, 255, "32nd notes per quarter from 0 to 255 were expected", t)) return Fail(p_, "',' and 32nd notes per quarter were expected");
    if (!close()) return false;
    const char b[4] = {static_cast<char>(n), static_cast<char>(e), static_cast<char>(c), static_cast<char>(t)};
    Meta(0x58, std::string_view(b, 4));
    return true;
  }
  if (name == "KEY") {
    int64_t sf = 0, mi = 0;
    if (!Number(-128, 127, "a number of sharps or flats from -128 to +127 was expected", sf)) return false;
    if (!Take(',') || !Number(0, 255, "a mode from 0 to 255 was expected", mi)) return Fail(p_, "',' and a mode were expected");
    if (!close()) return false;
    const char k[2] = {static_cast<char>(sf & 0xFF), static_cast<char>(mi)};
    Meta(0x59, std::string_view(k, 2));
    return true;
  }
  if (name == "OUTPUT") {
    std::vector<uint8_t> bytes;
    const char* at = p_;
    if (!ByteList('}', bytes) || !close()) return false;
    // $FF, the type, the length as it stood, the data.
    if (bytes.size() < 3 || bytes[0] != 0xFF) return Fail(at, "$FF, the meta type and the length were expected");
    std::size_t i = 2;
    uint32_t count = 0;
    for (;;) {
      if (i >= bytes.size()) return Fail(at, "a length that ends was expected");
      const uint8_t b = bytes[i++];
      count = (count << 7) | (b & 0x7Fu);
      if ((b & 0x80) == 0) break;
    }
    // A length of 2^31 or more, as a signed count, stands for no data byte.
    const uint32_t held = static_cast<int32_t>(count) < 0 ? 0 : count;
    if (bytes.size() - i != held) return Fail(at, "as many data bytes as the length says were expected");
    ReleaseUpTo(Now(), lineNumber_);
    Flushed();
    EventBytes(Now(), bytes.data(), bytes.size());
    track().otherEvents = true;
    return true;
  }
  return Fail(nameBegin, "the name of a command of the score was expected");
}

bool Compiler::ReadRaw() {
  // "X $F0,..." a system-exclusive message, "X $.." escaped bytes (F7).
  ++p_;
  if (!Take(' ')) return Fail(p_, "a space after X was expected");
  std::vector<uint8_t> bytes;
  bool sysex = false;
  if (Take("$F0,")) sysex = true;
  if (!AtEnd() && *p_ == '$' && !ByteList('\0', bytes)) return false;
  if (!LineEnd()) return false;
  if (sysex) {
    SysEx(0xF0, bytes, bytes.size() < 0x80 && WouldBeNamed(bytes, modeMask_));
  } else {
    SysEx(0xF7, bytes, false);
  }
  return true;
}

// ---------------------------------------------------------------------------
// The file.

namespace {

// A variable-length quantity of a track's chunk data, from `at` (advanced).
[[gnu::always_inline]] inline uint32_t ReadDelta(const uint8_t* s, std::size_t& at) {
  if (s[at] < 0x80) return s[at++];
  uint32_t v = 0;
  uint8_t b = 0;
  do {
    b = s[at++];
    v = (v << 7) | (b & 0x7Fu);
  } while ((b & 0x80) != 0);
  return v;
}

// The size of the event of a track's chunk data at `at` (after its delta
// time): a channel message's here,
std::size_t LongEventSize(const uint8_t* s, std::size_t at);
[[gnu::always_inline]] inline std::size_t EventSize(const uint8_t* s, std::size_t at) {
  const uint8_t status = s[at];
  if (status < 0xF0) return (status & 0xE0) == 0xC0 ? 2 : 3;
  return LongEventSize(s, at);
}

// a meta event's or a system-exclusive message's here.
std::size_t LongEventSize(const uint8_t* s, std::size_t at) {
  std::size_t i = at;
  const uint8_t status = s[i++];
  if (status == 0xFF) {
    ++i;
    // (A length of 2^31 or more, which the meta event's own bytes give as
    // the converter read them, holds no data byte.)
    const uint32_t n = ReadDelta(s, i);
    if (static_cast<int32_t>(n) > 0) i += n;
  } else if (status == 0xF0 || status == 0xF7) {
    const uint32_t n = ReadDelta(s, i);
    i += n;
  } else {
    const uint8_t kind = status & 0xF0;
    i += kind == 0xC0 || kind == 0xD0 ? 1 : 2;
  }
  return i - at;
}

// What the merge writes: only counted,
struct CountedBytes {
  uint64_t size = 0;
  void Put(const uint8_t*, std::size_t count) { size += count; }
  void PutVarLen(uint32_t value) {
    uint8_t bytes[5];
    size += static_cast<std::size_t>(PutVarLenAt(bytes, value) - bytes);
  }
};

// or handed to the caller in pieces.
class PieceWriter {
 public:
  explicit PieceWriter(const std::function<bool(std::string_view)>& put) : put_(put), piece_(new uint8_t[kScorePiece]) {}
  void Put(const uint8_t* bytes, std::size_t count) {
    if (count >= 2 && count <= 4 && kScorePiece - used_ >= 4) {
      // A channel message, most often: its two or three bytes, no loop.
      uint8_t* q = piece_.get() + used_;
      q[0] = bytes[0];
      q[1] = bytes[1];
      if (count > 2) q[2] = bytes[2];
      if (count > 3) q[3] = bytes[3];
      used_ += count;
      if (used_ == kScorePiece) Flush();
      return;
    }
    while (count > 0) {
      const std::size_t n = std::min(count, kScorePiece - used_);
      std::memcpy(piece_.get() + used_, bytes, n);
      used_ += n;
      bytes += n;
      count -= n;
      if (used_ == kScorePiece) Flush();
    }
  }
  void PutVarLen(uint32_t value) {
    if (value < 0x80 && used_ < kScorePiece) {
      piece_[used_++] = static_cast<uint8_t>(value);
      if (used_ == kScorePiece) Flush();
      return;
    }
    uint8_t bytes[5];
    Put(bytes, static_cast<std::size_t>(PutVarLenAt(bytes, value) - bytes));
  }
  // False once the caller refused a piece: nothing more is handed over.
  bool Flush() {
    if (ok_ && used_ > 0) ok_ = put_(std::string_view(reinterpret_cast<const char*>(piece_.get()), used_));
    used_ = 0;
    return ok_;
  }

 private:
  const std::function<bool(std::string_view)>& put_;
  std::unique_ptr<uint8_t[]> piece_;
  std::size_t used_ = 0;
  bool ok_ = true;
};

}  // namespace

// The tracks of a format 0 score merged into its one track: the song's
// directives first, then the events in time; at one tick the channels'
// before the first track's, so that a meta event of the body at tick 0 stays
// out of the song's directives.
template <typename Out>
void Compiler::Merge(Out& out, std::vector<uint8_t>* order) const {
  // A track's place: its next event's tick, and `at` that event's first
  // byte, past its delta time.
  struct Cursor {
    const Track* track;
    std::size_t at;
    uint32_t tick;
    bool done;
  };
  const uint8_t* s = out_.data();
  std::vector<Cursor> cursors;
  const Track& first = tracks_[0];
  out.Put(s + first.begin, first.headerEnd - first.begin);
  uint32_t last = 0;
  uint32_t endTick = 0;
  for (std::size_t i = 0; i < tracks_.size(); ++i) {
    const Track& t = tracks_[i];
    const std::size_t begin = i == 0 ? first.headerEnd : t.begin;
    Cursor c{&t, begin, 0, begin >= t.end};
    if (!c.done) c.tick = ReadDelta(s, c.at);
    cursors.push_back(c);
    endTick = std::max(endTick, t.endTick);
  }
  // The first track last at equal ticks.
  std::rotate(cursors.begin(), cursors.begin() + 1, cursors.end());
  // The cursors by their next event's tick, then by their place: a heap,
  // the earliest at its root.
  auto key = [&](std::size_t i) { return uint64_t{cursors[i].tick} << 32 | i; };
  std::vector<uint64_t> heap;
  for (std::size_t i = 0; i < cursors.size(); ++i)
    if (!cursors[i].done) heap.push_back(key(i));
  std::make_heap(heap.begin(), heap.end(), std::greater<uint64_t>());
  // The root replaced by `k` and moved down to its place.
  auto siftDown = [&](uint64_t k) {
    const std::size_t n = heap.size();
    std::size_t i = 0;
    for (;;) {
      std::size_t child = 2 * i + 1;
      if (child >= n) break;
      if (child + 1 < n && heap[child + 1] < heap[child]) ++child;
      if (heap[child] >= k) break;
      heap[i] = heap[child];
      i = child;
    }
    heap[i] = k;
  };
  while (!heap.empty()) {
    const std::size_t i = static_cast<std::size_t>(heap[0] & 0xFFFFFFFFu);
    Cursor& best = cursors[i];
    if (order != nullptr) order->push_back(static_cast<uint8_t>(best.track - tracks_.data()));
    const std::size_t at = best.at;
    const std::size_t size = EventSize(s, at);
    out.PutVarLen(best.tick - last);
    last = best.tick;
    out.Put(s + at, size);
    std::size_t next = at + size;
    if (next >= best.track->end) {
      best.done = true;
      const uint64_t moved = heap.back();
      heap.pop_back();
      if (!heap.empty()) siftDown(moved);
    } else {
      best.tick += ReadDelta(s, next);
      best.at = next;
      siftDown(key(i));
    }
  }
  out.PutVarLen(endTick - last);
  static constexpr uint8_t kEnd[3] = {0xFF, 0x2F, 0x00};
  out.Put(kEnd, 3);
}

// The same from the order the first merge found.
template <typename Out>
void Compiler::MergeInOrder(Out& out) const {
  const uint8_t* s = out_.data();
  const Track& first = tracks_[0];
  out.Put(s + first.begin, first.headerEnd - first.begin);
  std::vector<std::size_t> at(tracks_.size());
  std::vector<uint32_t> ticks(tracks_.size(), 0);
  uint32_t endTick = 0;
  for (std::size_t i = 0; i < tracks_.size(); ++i) {
    at[i] = i == 0 ? first.headerEnd : tracks_[i].begin;
    endTick = std::max(endTick, tracks_[i].endTick);
  }
  uint32_t last = 0;
  for (const uint8_t i : order_) {
    std::size_t q = at[i];
    ticks[i] += ReadDelta(s, q);
    const std::size_t size = EventSize(s, q);
    out.PutVarLen(ticks[i] - last);
    last = ticks[i];
    out.Put(s + q, size);
    at[i] = q + size;
  }
  out.PutVarLen(endTick - last);
  static constexpr uint8_t kEnd[3] = {0xFF, 0x2F, 0x00};
  out.Put(kEnd, 3);
}

bool Compiler::Run() {
  out_.Commit(out_.Room(14) + 14);  // the header chunk, written last
  if (!ReadHeader()) return false;
  // The song's directives are the first events of the first track.
  int number = 0;
  for (;;) {
    if (!pendingLine_) {
      bool found = false;
      while (NextLine()) {
        if (p_ == end_) continue;
        if (!IsTrackInit(p_, end_)) return Fail(p_, "a track, beginning with its number, a tab and @%0 @Q0 ..., was expected");
        found = true;
        break;
      }
      if (!found) break;
    }
    pendingLine_ = false;
    ++number;
    int64_t n = 0;
    if (!Number(1, 1 << 20, "the track's number was expected", n, false)) return false;
    if (n != number) return Fail(lineBegin_, "the number of the next track was expected");
    if (!ReadTrack(number, number > 1)) return false;
  }
  scoreTracks_ = number;
  return Finish();
}

bool Compiler::Finish() {
  const int64_t count = scoreTracks_;
  const int64_t announced = announced_ == -1 ? count : announced_;
  int64_t format = format_;
  int64_t trackCount = count;
  bool merge = false;
  if (count == 0) {
    // No pass: the announced tracks of another format, or none; the one
    // chunk holds what the song's directives say.
    format = announced > 0 ? 3 : 1;
    trackCount = announced;
    EndTrack(0);
  } else if (format_ == 0) {
    merge = true;
    trackCount = announced_ == -1 ? 1 : announced_;
  } else if (count == 17 && announced != 17) {
    bool shape = !tracks_[0].channelEvents && tracks_[0].channelLine == -1;
    for (std::size_t i = 1; shape && i < tracks_.size(); ++i) {
      const Track& t = tracks_[i];
      const int channel = static_cast<int>(i) - 1;
      shape = !t.otherEvents && (t.channelLine == channel || (t.channelLine == -1 && !t.channelEvents));
    }
    if (shape) {
      merge = true;
      format = 0;
      trackCount = announced;
    }
  }
  merge_ = merge;
  fileFormat_ = merge ? 0 : format;
  trackCount_ = trackCount;
  if (merge) {
    CountedBytes counted;
    if (tracks_.size() <= 256) {
      order_.reserve(static_cast<std::size_t>(events_));
      Merge(counted, &order_);
    } else {
      Merge(counted, nullptr);
    }
    mergedSize_ = counted.size;
  } else {
    FileHeader(out_.data(), false);
  }
  return true;
}

// The header chunk, and after it, for a merged file, the header of its one
// track's chunk: 14 or 22 bytes at `q`.
void Compiler::FileHeader(uint8_t* q, bool merge) const {
  std::memcpy(q, "MThd\0\0\0\6", 8);
  const int64_t words[3] = {fileFormat_, trackCount_, division_};
  for (int i = 0; i < 3; ++i) {
    const uint16_t u = static_cast<uint16_t>(words[i] & 0xFFFF);
    q[8 + 2 * i] = static_cast<uint8_t>(u >> 8);
    q[9 + 2 * i] = static_cast<uint8_t>(u & 0xFF);
  }
  if (merge) {
    std::memcpy(q + 14, "MTrk", 4);
    PutWord32(q + 18, static_cast<std::size_t>(mergedSize_));
  }
}

uint64_t Compiler::FileSize() const { return merge_ ? 22 + mergedSize_ : out_.size(); }

bool Compiler::WriteFile(const std::function<bool(std::string_view)>& put) const {
  if (merge_) {
    uint8_t header[22];
    FileHeader(header, true);
    PieceWriter writer(put);
    writer.Put(header, sizeof header);
    if (tracks_.size() <= 256) MergeInOrder(writer);
    else Merge(writer, nullptr);
    return writer.Flush();
  }
  for (std::size_t at = 0; at < out_.size(); at += kScorePiece) {
    const std::size_t n = std::min(kScorePiece, out_.size() - at);
    if (!put(std::string_view(reinterpret_cast<const char*>(out_.data()) + at, n))) return false;
  }
  return true;
}

namespace {

// A score written with the trace (-$) begins with the trace of the header's
// bytes; its entries ("[Read:$4D]", "[Delta:...]"...: a "]" within 24
// bytes of the "[") are read past.
bool IsTraceEntry(const char* at, std::size_t available) {
  const std::size_t within = std::min<std::size_t>(available, 24);
  const void* close = std::memchr(at, ']', within);
  if (close == nullptr) return false;
  const std::string_view rest(at, available);
  return rest.starts_with("[Read:$") || rest.starts_with("[Delta:") || rest.starts_with("[Noteon:") ||
         rest.starts_with("[Noteoff:");
}

// A score's bytes with the trace's entries left out, as they come.
class UntracedInput final : public ScoreInput {
 public:
  explicit UntracedInput(ScoreInput& input) : input_(input), buffer_(new char[kScorePiece]) {}
  // The first bytes read: whether the score begins as a traced one does;
  // if not, its bytes are handed on as they are.
  void Begin() {
    while (size_ < 7 && Fill()) {
    }
    traced_ = std::string_view(buffer_.get(), size_).starts_with("[Read:$");
  }
  std::size_t Read(char* into, std::size_t most) override {
    if (!traced_) {
      if (at_ == size_) return ended_ ? 0 : input_.Read(into, most);
      const std::size_t n = std::min(most, size_ - at_);
      std::memcpy(into, buffer_.get() + at_, n);
      at_ += n;
      return n;
    }
    std::size_t n = 0;
    while (n < most) {
      if (at_ == size_ || (buffer_[at_] == '[' && size_ - at_ < 24 && !ended_)) {
        if (!Fill()) {
          if (at_ == size_) break;
        }
        continue;
      }
      if (buffer_[at_] == '[' && IsTraceEntry(buffer_.get() + at_, size_ - at_)) {
        at_ += static_cast<std::size_t>(static_cast<const char*>(std::memchr(buffer_.get() + at_, ']', size_ - at_)) -
                                        (buffer_.get() + at_)) + 1;
        continue;
      }
      into[n++] = buffer_[at_++];
    }
    return n;
  }

 private:
  // More of the input after what is left; false at its end.
  bool Fill() {
    if (ended_) return false;
    std::memmove(buffer_.get(), buffer_.get() + at_, size_ - at_);
    size_ -= at_;
    at_ = 0;
    const std::size_t got = input_.Read(buffer_.get() + size_, kScorePiece - size_);
    if (got == 0) ended_ = true;
    size_ += got;
    return got > 0;
  }

  ScoreInput& input_;
  std::unique_ptr<char[]> buffer_;
  std::size_t size_ = 0;
  std::size_t at_ = 0;
  bool ended_ = false;
  bool traced_ = false;
};

}  // namespace

// The compiler of one score, with the file it made.
class CompiledScore : public Compiler {
 public:
  using Compiler::Compiler;
};

ScoreCompiler::ScoreCompiler() = default;
ScoreCompiler::~ScoreCompiler() = default;

// A score held whole, read as pieces.
class WholeInput final : public ScoreInput {
 public:
  explicit WholeInput(std::string_view score) : score_(score) {}
  std::size_t Read(char* into, std::size_t most) override {
    const std::size_t n = std::min(most, score_.size() - at_);
    std::memcpy(into, score_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::string_view score_;
  std::size_t at_ = 0;
};

bool ScoreCompiler::Compile(std::string_view score, ScoreFault& fault) {
  // A traced score is read as pieces, its entries left out on the way.
  if (score.starts_with("[Read:$")) {
    WholeInput whole(score);
    return Compile(whole, fault);
  }
  ScoreText text(score);
  compiler_ = std::make_unique<CompiledScore>(text, fault);
  if (compiler_->Run()) return true;
  compiler_.reset();
  return false;
}

bool ScoreCompiler::Compile(ScoreInput& input, ScoreFault& fault) {
  UntracedInput untraced(input);
  untraced.Begin();
  ScoreText text(untraced);
  compiler_ = std::make_unique<CompiledScore>(text, fault);
  if (compiler_->Run()) return true;
  compiler_.reset();
  return false;
}

uint64_t ScoreCompiler::FileSize() const { return compiler_ == nullptr ? 0 : compiler_->FileSize(); }

bool ScoreCompiler::WriteFile(const std::function<bool(std::string_view)>& put) const {
  return compiler_ != nullptr && compiler_->WriteFile(put);
}

bool CompileScore(std::string_view score, std::string& midi, ScoreFault& fault) {
  ScoreCompiler compiler;
  if (!compiler.Compile(score, fault)) return false;
  // The file goes straight into `midi`, which a bad score leaves as it was.
  midi.reserve(midi.size() + compiler.FileSize());
  return compiler.WriteFile([&](std::string_view piece) {
    midi.append(piece);
    return true;
  });
}

}  // namespace zelk::detail
