// The score back into a Standard MIDI File (score_reader.h).
//
// A score is read line by line. The header block gives the division, the
// number of tracks and the song's directives, which become the leading meta
// events of the first track (only those that differ from what a file without
// them shows, so that the pre-scan of the next conversion finds the same).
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
#include "score/score_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <queue>
#include <vector>

namespace zelk::detail {
namespace {

constexpr std::string_view kTrackInit = "@%0 @Q0 Q0 L0,0 L*0 L!0 O3 U64 @[3 @]3 @<+1 @>-1";
constexpr int64_t kMaxTick = 2147483647;

// ---------------------------------------------------------------------------
// Controllers and system-exclusive names.

struct ControlName {
  std::string_view name;
  uint8_t number;
  bool hasValue;  // "${NAME:%3d}"; false: "${NAME:}"
};

constexpr ControlName kControls[] = {
    {"BANK-SELECT-MSB", 0, true},       {"MODULATION", 1, true},
    {"BREATH-CONTROL", 2, true},        {"FOOT-CONTROL", 4, true},
    {"PORTAMENTO-TIME", 5, true},       {"DATA-ENTRY-MSB", 6, true},
    {"VOLUME", 7, true},                {"BALANCE-CONTROL", 8, true},
    {"PANPOT", 10, true},               {"EXPRESSION", 11, true},
    {"BANK-SELECT-LSB", 32, true},      {"MODULATION-DEPTH-LSB", 33, true},
    {"BREATH-CONTROL-LSB", 34, true},   {"FOOT-CONTROL-LSB", 36, true},
    {"PORTAMENTO-TIME-LSB", 37, true},  {"DATA-ENTRY-LSB", 38, true},
    {"VOLUME-LSB", 39, true},           {"BALANCE-CONTROL-LSB", 40, true},
    {"PANPOT-LSB", 42, true},           {"EXPRESSION-LSB", 43, true},
    {"HOLD-1", 64, true},               {"PORTAMENTO", 65, true},
    {"SOSTENUTO", 66, true},            {"SOFT-PEDAL", 67, true},
    {"HOLD-2", 69, true},               {"REVERB-DEPTH", 91, true},
    {"TREMOLO-DEPTH", 92, true},        {"CHORUS-DEPTH", 93, true},
    {"EFFECT4-DEPTH", 94, true},        {"EFFECT5-DEPTH", 95, true},
    {"DATA-INCREMENT", 96, false},      {"DATA-DECREMENT", 97, false},
    {"NRPN-LSB", 98, true},             {"NRPN-MSB", 99, true},
    {"RPN-LSB", 100, true},             {"RPN-MSB", 101, true},
    {"ALL-SOUND-OFF", 120, false},      {"RESET-ALL-CONTROLERS", 121, false},
    {"LOCAL-CONTROL", 122, true},       {"ALL-NOTE-OFF", 123, false},
    {"OMNI-MODE-OFF", 124, false},      {"OMNI-MODE-ON", 125, false},
    {"MONO-MODE-ON", 126, true},        {"POLY-MODE-ON", 127, false},
};

// What a named system-exclusive command stands for: the bytes after F0 up
// to the data that the command lists.
enum class SysExKind : uint8_t { kGm, kGsSystem, kGsPart, kGsDisplay };
struct SysExName {
  std::string_view name;  // after the device name and its "-"
  SysExKind kind;
  std::array<uint8_t, 4> bytes;  // GM: the two bytes after 7E 7F; GS system: the address; part: a2, then extra
  uint8_t count;                 // how many of `bytes` are the message's
  int16_t firstData = -1;        // part: the byte the data must begin with (-1: any)
};

constexpr SysExName kSysExNames[] = {
    {"SYSTEM-ON", SysExKind::kGm, {0x09, 0x01}, 2},
    {"SYSTEM-OFF", SysExKind::kGm, {0x09, 0x02}, 2},
    {"RESET", SysExKind::kGsSystem, {0x40, 0x00, 0x7F, 0x00}, 4},
    {"MASTER-TUNE", SysExKind::kGsSystem, {0x40, 0x00, 0x00}, 3},
    {"MASTER-VOLUME", SysExKind::kGsSystem, {0x40, 0x00, 0x04}, 3},
    {"MASTER-KEY-SHIFT", SysExKind::kGsSystem, {0x40, 0x00, 0x05}, 3},
    {"MASTER-PANPOT", SysExKind::kGsSystem, {0x40, 0x00, 0x06}, 3},
    {"VOICE-RESERVE", SysExKind::kGsSystem, {0x40, 0x01, 0x10}, 3},
    {"REVERB-MACRO", SysExKind::kGsSystem, {0x40, 0x01, 0x30}, 3},
    {"REVERB-CHARACTER", SysExKind::kGsSystem, {0x40, 0x01, 0x31}, 3},
    {"REVERB-PRE-LPF", SysExKind::kGsSystem, {0x40, 0x01, 0x32}, 3},
    {"REVERB-LEVEL", SysExKind::kGsSystem, {0x40, 0x01, 0x33}, 3},
    {"REVERB-TIME", SysExKind::kGsSystem, {0x40, 0x01, 0x34}, 3},
    {"REVERB-DELAY-FEEDBACK", SysExKind::kGsSystem, {0x40, 0x01, 0x35}, 3},
    {"REVERB-SEND-LEVEL-TO-CHORUS", SysExKind::kGsSystem, {0x40, 0x01, 0x36}, 3},
    {"CHORUS-MACRO", SysExKind::kGsSystem, {0x40, 0x01, 0x38}, 3},
    {"CHORUS-PRE-LPF", SysExKind::kGsSystem, {0x40, 0x01, 0x39}, 3},
    {"CHORUS-LEVEL", SysExKind::kGsSystem, {0x40, 0x01, 0x3A}, 3},
    {"CHORUS-FEEDBACK", SysExKind::kGsSystem, {0x40, 0x01, 0x3B}, 3},
    {"CHORUS-DELAY", SysExKind::kGsSystem, {0x40, 0x01, 0x3C}, 3},
    {"CHORUS-RATE", SysExKind::kGsSystem, {0x40, 0x01, 0x3D}, 3},
    {"CHORUS-DEPTH", SysExKind::kGsSystem, {0x40, 0x01, 0x3E}, 3},
    {"CHORUS-SEND-LEVEL-TO-REVERB", SysExKind::kGsSystem, {0x40, 0x01, 0x3F}, 3},
    {"NRPN-READY", SysExKind::kGsPart, {0x0A, 0x01}, 2},
    {"MONO-MODE", SysExKind::kGsPart, {0x13}, 1, 0x00},
    {"POLY-MODE", SysExKind::kGsPart, {0x13}, 1, 0x01},
    {"ASSIGN-MODE", SysExKind::kGsPart, {0x14}, 1},
    {"RHYTHM-PART", SysExKind::kGsPart, {0x15}, 1},
    {"PITCH-KEY-SHIFT", SysExKind::kGsPart, {0x16}, 1},
    {"PITCH-OFFSET-FINE", SysExKind::kGsPart, {0x17}, 1},
    {"PART-LEVEL", SysExKind::kGsPart, {0x19}, 1},
    {"VELOCITY-SENSE-DEPTH", SysExKind::kGsPart, {0x1A}, 1},
    {"VELOCITY-SENSE-OFFSET", SysExKind::kGsPart, {0x1B}, 1},
    {"PART-PANPOT", SysExKind::kGsPart, {0x1C}, 1},
    {"KEY-RANGE-LOW", SysExKind::kGsPart, {0x1D}, 1},
    {"KEY-RANGE-HIGH", SysExKind::kGsPart, {0x1E}, 1},
    {"CC1-CONTROLLER-NUMBER", SysExKind::kGsPart, {0x1F}, 1},
    {"CC2-CONTROLLER-NUMBER", SysExKind::kGsPart, {0x20}, 1},
    {"CHORUS-SEND-DEPTH", SysExKind::kGsPart, {0x21}, 1},
    {"REVERB-SEND-DEPTH", SysExKind::kGsPart, {0x22}, 1},
    {"DISPLAY", SysExKind::kGsDisplay, {0x10, 0x00, 0x00}, 3},
};

constexpr uint8_t kGsHeader[] = {0x41, 0x10, 0x42, 0x12};
constexpr uint8_t kDisplayHeader[] = {0x41, 0x10, 0x45, 0x12};

bool StartsWith(const std::vector<uint8_t>& bytes, std::size_t at, std::initializer_list<uint8_t> pattern) {
  if (bytes.size() < at || bytes.size() - at < pattern.size()) return false;
  std::size_t i = at;
  for (uint8_t b : pattern) {
    if (bytes[i++] != b) return false;
  }
  return true;
}

bool IsPartAddress(uint8_t a2, const std::vector<uint8_t>& m, std::size_t next) {
  // The part parameters the converter names (a2 after 40 1x), and the byte
  // after a2 that some of them need.
  const bool more = next < m.size();
  switch (a2) {
    case 0x0A: return more && m[next] == 0x01;
    case 0x13: return more && (m[next] == 0x00 || m[next] == 0x01);
    case 0x14: case 0x15: case 0x16: case 0x17: case 0x19: case 0x1A: case 0x1B: case 0x1C:
    case 0x1D: case 0x1E: case 0x1F: case 0x20: case 0x21: case 0x22: return true;
    default: return false;
  }
}

// Whether the conversion would give the data bytes of a system-exclusive
// message of fewer than 128 bytes a named command (under `modeMask`), so
// that a raw one must keep its raw form by another way.
bool WouldBeNamed(const std::vector<uint8_t>& m, uint8_t modeMask) {
  if ((modeMask & 1) != 0 && StartsWith(m, 0, {0x7E, 0x7F}) &&
      (StartsWith(m, 2, {0x09, 0x01}) || StartsWith(m, 2, {0x09, 0x02}))) {
    return true;
  }
  if ((modeMask & 2) == 0) return false;
  if (StartsWith(m, 0, {0x41, 0x10, 0x42, 0x12})) {
    if (StartsWith(m, 4, {0x40, 0x00, 0x7F, 0x00})) return true;
    if (m.size() > 6 && m[4] == 0x40) {
      const uint8_t a1 = m[5];
      const uint8_t a2 = m[6];
      if (a1 == 0x00 && (a2 == 0x00 || a2 == 0x04 || a2 == 0x05 || a2 == 0x06)) return true;
      if (a1 == 0x01 && (a2 == 0x10 || (a2 >= 0x30 && a2 <= 0x3F && a2 != 0x37))) return true;
      if ((a1 & 0x10) != 0 && IsPartAddress(a2, m, 7)) return true;
    }
  }
  return StartsWith(m, 0, {0x41, 0x10, 0x45, 0x12}) && StartsWith(m, 4, {0x10, 0x00, 0x00});
}

uint8_t RolandChecksum(const std::vector<uint8_t>& m, std::size_t from) {
  unsigned sum = 0;
  for (std::size_t i = from; i < m.size(); ++i) sum += m[i];
  return static_cast<uint8_t>((128u - (sum & 0x7Fu)) & 0x7Fu);
}

// ---------------------------------------------------------------------------
// The MIDI side: one track's events, written as they come.

void PutVarLen(std::string& out, uint32_t value) {
  uint8_t bytes[5];
  int n = 0;
  bytes[n++] = static_cast<uint8_t>(value & 0x7F);
  while ((value >>= 7) != 0) bytes[n++] = static_cast<uint8_t>(0x80 | (value & 0x7F));
  while (n > 0) out.push_back(static_cast<char>(bytes[--n]));
}

struct NoteOff {
  uint32_t tick;
  uint64_t order;  // the line of the entry that gave it
  uint8_t key;
  uint8_t velocity;
  bool operator>(const NoteOff& other) const {
    return tick != other.tick ? tick > other.tick : order > other.order;
  }
};

struct Track {
  std::string events;  // delta times and events, as in the chunk
  uint32_t lastTick = 0;
  std::size_t headerEnd = 0;  // the first track: where the song's directives end
  // What the track holds, for the shape of a format 0 score.
  bool channelEvents = false;
  bool otherEvents = false;  // meta (but its end) or system-exclusive
  int channelLine = -1;      // the channel of its @Z lines, -2 when they differ
  uint32_t endTick = 0;
};

// ---------------------------------------------------------------------------
// The reader.

class Compiler {
 public:
  Compiler(std::string_view text, ScoreFault& fault) : text_(text), fault_(fault) {}
  bool Run(std::string& midi);

 private:
  // --- Lines.
  bool NextLine();  // the next line into line_; false at the end of the text
  bool Fail(const char* at, const char* expected) {
    fault_.line = lineNumber_;
    fault_.column = static_cast<uint64_t>(at - lineBegin_) + 1;
    fault_.expected = expected;
    return false;
  }
  bool FailAtEnd(const char* expected) {
    fault_.line = lineNumber_ + (text_.empty() || text_.back() == '\n' ? 1 : 0);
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
  // A decimal number (spaces before it, a sign where `sign`) within [low, high].
  bool Number(int64_t low, int64_t high, const char* expected, int64_t& value, bool spaces = true);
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
  bool RawText(std::string_view directive, std::string& text);

  // --- The tracks.
  bool ReadTrack(int number, bool fresh);
  bool Finish(std::string& midi);
  bool ReadBodyLine(int number);
  bool ReadNote(bool direct);
  bool ReadNamedCommand();   // "${...}"
  bool ReadMetaCommand();    // "@{...}"
  int64_t EchoedValue(uint8_t controller) const;
  bool ReadRaw();            // "X ..."
  bool Key(int64_t& key);    // "o4c+" and the like

  // --- Events.
  Track& track() { return tracks_.back(); }
  void ReleaseUpTo(uint32_t tick, uint64_t order);
  void Event(uint32_t tick, std::initializer_list<uint8_t> bytes);
  void EventBytes(uint32_t tick, const uint8_t* bytes, std::size_t count);
  void Channel(uint8_t kind, std::initializer_list<uint8_t> data, uint64_t order = 0);
  void WriteGroup();
  void Meta(uint8_t type, std::string_view data);
  void SysEx(uint8_t status, const std::vector<uint8_t>& data, bool longLength);
  uint32_t Now() const { return static_cast<uint32_t>(time_); }
  bool Advance(int64_t ticks, const char* at);

  void Merge(std::string& chunk);
  static void PutChunk(std::string& midi, const std::string& events, uint32_t endDelta);

  std::string_view text_;
  ScoreFault& fault_;
  std::size_t next_ = 0;  // offset of the next line
  uint64_t lineNumber_ = 0;
  const char* lineBegin_ = nullptr;
  const char* p_ = nullptr;
  const char* end_ = nullptr;
  bool pendingLine_ = false;  // line_ has been read and not yet used

  // The header.
  int64_t announced_ = -1;  // "Number of track", -1: not given
  int64_t format_ = 1;
  int64_t division_ = 480;
  uint8_t modeMask_ = 0;
  bool includes_ = false;

  // The tracks.
  std::vector<Track> tracks_;
  int64_t scoreTracks_ = 0;
  int64_t time_ = 0;
  int channel_ = -1;
  int64_t flushAt_ = -1;    // the tick of the last command
  struct NoteEntry {
    uint8_t key;
    bool zero;  // "*": no length
    bool held;  // gate 0: still sounding
    uint8_t on;
    uint8_t off;
    int64_t gate;
    uint64_t line;
  };
  std::vector<NoteEntry> group_;  // the note entries at the current tick
  bool channelPending_ = false;  // a channel line waits for its message
  std::array<bool, 128> sounding_{};
  std::array<uint8_t, 128> onVelocity_{};
  std::priority_queue<NoteOff, std::vector<NoteOff>, std::greater<NoteOff>> offs_;
};

bool Compiler::NextLine() {
  if (next_ >= text_.size()) return false;
  const std::size_t newline = text_.find('\n', next_);
  const std::size_t stop = newline == std::string_view::npos ? text_.size() : newline;
  lineBegin_ = text_.data() + next_;
  end_ = text_.data() + stop;
  if (end_ > lineBegin_ && end_[-1] == '\r') --end_;
  p_ = lineBegin_;
  next_ = newline == std::string_view::npos ? text_.size() : newline + 1;
  ++lineNumber_;
  return true;
}

bool Compiler::Number(int64_t low, int64_t high, const char* expected, int64_t& value, bool spaces) {
  if (spaces) SkipSpaces();
  const char* at = p_;
  bool negative = false;
  if (low < 0 && (Peek() == '-' || Peek() == '+')) negative = *p_++ == '-';
  if (AtEnd() || *p_ < '0' || *p_ > '9') return Fail(at, expected);
  int64_t v = 0;
  while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
    v = v * 10 + (*p_++ - '0');
    if (v > (int64_t{1} << 40)) return Fail(at, expected);
  }
  if (negative) v = -v;
  if (v < low || v > high) return Fail(at, expected);
  value = v;
  return true;
}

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
bool Compiler::RawText(std::string_view directive, std::string& text) {
  SkipSpaces();
  if (!Take('"')) return Fail(p_, "a text in '\"' was expected");
  const std::size_t begin = static_cast<std::size_t>(p_ - text_.data());
  // The text ends at the last '"' of a line whose next line is no part of
  // it: a directive, a comment, an empty line or the end.
  std::size_t at = begin;
  for (;;) {
    const std::size_t newline = text_.find('\n', at);
    const std::size_t stop = newline == std::string_view::npos ? text_.size() : newline;
    std::size_t last = stop;
    if (last > at && text_[last - 1] == '\r') --last;
    const bool closes = last > begin && text_[last - 1] == '"';
    const std::size_t after = newline == std::string_view::npos ? text_.size() : newline + 1;
    const char nextChar = after < text_.size() ? text_[after] : '\n';
    if (closes && (nextChar == '#' || nextChar == ';' || nextChar == '\n' || nextChar == '\r')) {
      std::string_view raw = text_.substr(begin, last - 1 - begin);
      text.clear();
      for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        text.push_back(raw[i]);
      }
      // The lines the text took.
      while (next_ < after) {
        if (!NextLine()) break;
      }
      p_ = end_;
      return true;
    }
    if (newline == std::string_view::npos) return Fail(p_, "a text ending in '\"' was expected");
    at = after;
    (void)directive;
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
        // The information text: the rest of the line, and of the lines up
        // to the empty line that ends the block.
        const std::size_t begin = static_cast<std::size_t>(p_ - text_.data());
        std::size_t stop = text_.find("\n\r\n", begin);
        const std::size_t stopLf = text_.find("\n\n", begin);
        std::size_t cut = std::min(stop, stopLf);
        if (cut == std::string_view::npos) cut = text_.size();
        std::string_view raw = text_.substr(begin, cut - begin);
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        song.info.clear();
        for (std::size_t i = 0; i < raw.size(); ++i) {
          if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
          song.info.push_back(raw[i]);
        }
        song.hasInfo = true;
        const std::size_t after = cut == text_.size() ? cut : cut + 1;
        while (next_ < after) {
          if (!NextLine()) break;
        }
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
      if (!RawText("#MUSIC-NAME", song.title)) return false;
    } else if (Take("#COPYRIGHT")) {
      if (!RawText("#COPYRIGHT", song.copyright)) return false;
    } else if (Take("#PROGRAMMER")) {
      if (!RawText("#PROGRAMMER", song.programmer)) return false;
    } else if (Take("#INSTRUMENT")) {
      if (!RawText("#INSTRUMENT", song.instrument)) return false;
    } else if (Take("#MEMO")) {
      if (!RawText("#MEMO", song.memo)) return false;
      afterMemo = true;
    } else {
      return Fail(p_, "a directive such as #DIVISION, or a track, was expected");
    }
  }
  if (!includes_) modeMask_ = 3;

  // The song's directives are the leading events of the first track, each
  // only where it differs from what a file without it shows.
  tracks_.emplace_back();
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
  track().headerEnd = track().events.size();
  track().otherEvents = false;
  return true;
}

// ---------------------------------------------------------------------------
// Events.

void Compiler::EventBytes(uint32_t tick, const uint8_t* bytes, std::size_t count) {
  Track& t = track();
  PutVarLen(t.events, tick - t.lastTick);
  t.lastTick = tick;
  t.events.append(reinterpret_cast<const char*>(bytes), count);
}

void Compiler::Event(uint32_t tick, std::initializer_list<uint8_t> bytes) { EventBytes(tick, bytes.begin(), bytes.size()); }

void Compiler::ReleaseUpTo(uint32_t tick, uint64_t order) {
  while (!offs_.empty() && (offs_.top().tick < tick || (offs_.top().tick == tick && offs_.top().order < order))) {
    const NoteOff off = offs_.top();
    offs_.pop();
    const uint8_t ch = static_cast<uint8_t>(channel_ < 0 ? 0 : channel_);
    Event(off.tick, {static_cast<uint8_t>(0x80 | ch), off.key, off.velocity});
    track().channelEvents = true;
  }
}

void Compiler::Channel(uint8_t kind, std::initializer_list<uint8_t> data, uint64_t order) {
  if (kind != 0x90) WriteGroup();
  ReleaseUpTo(Now(), order != 0 ? order : lineNumber_);
  channelPending_ = false;
  if (kind != 0x90) flushAt_ = time_;
  uint8_t bytes[3] = {static_cast<uint8_t>(kind | (channel_ < 0 ? 0 : channel_)), 0, 0};
  std::size_t n = 1;
  for (uint8_t d : data) bytes[n++] = d;
  EventBytes(Now(), bytes, n);
  track().channelEvents = true;
}

void Compiler::Meta(uint8_t type, std::string_view data) {
  ReleaseUpTo(Now(), lineNumber_);
  flushAt_ = time_;
  Track& t = track();
  PutVarLen(t.events, Now() - t.lastTick);
  t.lastTick = Now();
  t.events.push_back(static_cast<char>(0xFF));
  t.events.push_back(static_cast<char>(type));
  PutVarLen(t.events, static_cast<uint32_t>(data.size()));
  t.events.append(data);
  t.otherEvents = true;
}

void Compiler::SysEx(uint8_t status, const std::vector<uint8_t>& data, bool longLength) {
  ReleaseUpTo(Now(), lineNumber_);
  flushAt_ = time_;
  Track& t = track();
  PutVarLen(t.events, Now() - t.lastTick);
  t.lastTick = Now();
  t.events.push_back(static_cast<char>(status));
  if (longLength && data.size() < 0x80) {
    // The length in two bytes: a message the conversion would name keeps
    // its raw form so.
    t.events.push_back(static_cast<char>(0x80));
    t.events.push_back(static_cast<char>(data.size()));
  } else {
    PutVarLen(t.events, static_cast<uint32_t>(data.size()));
  }
  t.events.append(reinterpret_cast<const char*>(data.data()), data.size());
  t.otherEvents = true;
}

bool Compiler::Advance(int64_t ticks, const char* at) {
  if (time_ + ticks > kMaxTick) return Fail(at, "a number of ticks that keeps the track within 2147483647 was expected");
  time_ += ticks;
  return true;
}

// ---------------------------------------------------------------------------
// The tracks.

bool Compiler::ReadTrack(int number, bool fresh) {
  if (fresh) tracks_.emplace_back();
  time_ = 0;
  channel_ = -1;
  sounding_.fill(false);
  onVelocity_.fill(0);
  flushAt_ = -1;
  group_.clear();
  channelPending_ = false;
  offs_ = {};
  while (NextLine()) {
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
      // that tick, as a file whose times wrap has it.
      while (!offs_.empty()) {
        const NoteOff off = offs_.top();
        offs_.pop();
        const uint8_t ch = static_cast<uint8_t>(channel_ < 0 ? 0 : channel_);
        Event(off.tick, {static_cast<uint8_t>(0x80 | ch), off.key, off.velocity});
      }
      track().endTick = Now();
      return true;
    }
    if (!ReadBodyLine(number)) return false;
  }
  return FailAtEnd("the end of the track, @E, was expected");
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
      Channel(0xA0, {static_cast<uint8_t>(key), static_cast<uint8_t>(value)});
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
      Channel(0xA0, {static_cast<uint8_t>(key), static_cast<uint8_t>(value)});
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
  if (!Number(0, kMaxTick, "a step from 0 to 2147483647 ticks was expected", step)) return false;
  if (!zero) {
    if (!Take(',')) return Fail(p_, "',' and a gate time were expected");
    if (!Number(0, kMaxTick, "a gate from 0 to 2147483647 ticks was expected", gate)) return false;
  }
  if (!LineEnd()) return false;
  if (time_ + gate > kMaxTick) return Fail(stepAt, "a gate that keeps the track within 2147483647 ticks was expected");

  group_.push_back({static_cast<uint8_t>(key), zero, !zero && gate == 0, static_cast<uint8_t>(on),
                    static_cast<uint8_t>(off), gate, lineNumber_});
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
  bool struck = false;
  bool releasedHere = false;  // a note-off at this very tick: a channel message too
  for (const NoteEntry& e : group_) {
    const bool a = ambiguous(e);
    struck = struck || !a;
    releasedHere = releasedHere || (a && e.zero);
  }
  bool needStrike = !struck && (channelPending_ ? !releasedHere : flushAt_ != time_);
  // A key written still sounding and then again at the same tick was written
  // by a flush within the tick, after its note-on: the note-offs due here
  // come after that note-on (one of them made the flush at the next).
  std::size_t flushedAfter = 0;
  for (std::size_t i = 0; i < group_.size() && flushedAfter == 0; ++i) {
    if (!group_[i].held) continue;
    for (std::size_t j = i + 1; j < group_.size(); ++j)
      if (group_[j].key == group_[i].key) flushedAfter = i + 1;
  }
  std::size_t lastAmbiguous = group_.size();
  for (std::size_t i = 0; i < group_.size(); ++i)
    if (ambiguous(group_[i])) lastAmbiguous = i;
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
      Channel(0x90, {k, velocity}, beforeFlush ? 1 : e.line);
      onVelocity_[k] = velocity;
    }
    sounding_[k] = e.held;
    if (!e.held) offs_.push({static_cast<uint32_t>(time_ + e.gate), e.line, k, e.off});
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
    Channel(0xB0, {static_cast<uint8_t>(c == 'V' ? 7 : c == 'P' ? 10 : 11), static_cast<uint8_t>(v)});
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
      flushAt_ = time_;
      Track& t = track();
      t.channelLine = t.channelLine == -1 || t.channelLine == channel_ ? channel_ : -2;
      return LineEnd();
    }
    if (Take('C')) {
      if (!Number(0, 127, "a pressure from 0 to 127 was expected", v)) return false;
      Channel(0xD0, {static_cast<uint8_t>(v)});
      return LineEnd();
    }
    if (Take('B')) {
      if (!Number(-8192, 8191, "a pitch bend from -8192 to 8191 was expected", v)) return false;
      const uint32_t u = static_cast<uint32_t>(v + 8192);
      Channel(0xE0, {static_cast<uint8_t>(u & 0x7F), static_cast<uint8_t>(u >> 7)});
      return LineEnd();
    }
    if (Take('G')) {
      if (!Number(0, 127, "a controller from 0 to 127 was expected", v)) return false;
      if (!Take(',')) return Fail(p_, "',' and a value were expected");
      if (!Number(0, 127, "a value from 0 to 127 was expected", w)) return false;
      Channel(0xB0, {static_cast<uint8_t>(v), static_cast<uint8_t>(w)});
      return LineEnd();
    }
    if (!Number(0, 127, "a program from 0 to 127 was expected", v)) return false;
    Channel(0xC0, {static_cast<uint8_t>(v)});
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
    Channel(0xC0, {static_cast<uint8_t>(v)});
    return close();
  }
  if (name == "CHANNEL-PRESSURE") {
    if (!Number(0, 127, "a pressure from 0 to 127 was expected", v)) return false;
    Channel(0xD0, {static_cast<uint8_t>(v)});
    return close();
  }
  if (name == "PITCH-BEND") {
    if (!Number(-8192, 8191, "a pitch bend from -8192 to 8191 was expected", v)) return false;
    const uint32_t u = static_cast<uint32_t>(v + 8192);
    Channel(0xE0, {static_cast<uint8_t>(u & 0x7F), static_cast<uint8_t>(u >> 7)});
    return close();
  }
  if (name == "CONTROL-CHANGE") {
    if (!Number(0, 127, "a controller from 0 to 127 was expected", v)) return false;
    if (!Take(',')) return Fail(p_, "',' and a value were expected");
    if (!Number(0, 127, "a value from 0 to 127 was expected", w)) return false;
    Channel(0xB0, {static_cast<uint8_t>(v), static_cast<uint8_t>(w)});
    return close();
  }
  for (const ControlName& control : kControls) {
    if (control.name != name) continue;
    if (control.hasValue && !Number(0, 127, "a value from 0 to 127 was expected", v)) return false;
    if (!control.hasValue) v = EchoedValue(control.number);
    Channel(0xB0, {control.number, static_cast<uint8_t>(v)});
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
      m = {0x7E, 0x7F, found->bytes[0], found->bytes[1]};
      break;
    case SysExKind::kGsSystem:
      m.assign(std::begin(kGsHeader), std::end(kGsHeader));
      m.insert(m.end(), found->bytes.begin(), found->bytes.begin() + found->count);
      break;
    case SysExKind::kGsPart:
      m.assign(std::begin(kGsHeader), std::end(kGsHeader));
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
      m.assign(std::begin(kDisplayHeader), std::end(kDisplayHeader));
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
    flushAt_ = time_;
    Track& t = track();
    PutVarLen(t.events, Now() - t.lastTick);
    t.lastTick = Now();
    t.events.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    t.otherEvents = true;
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

void Compiler::PutChunk(std::string& midi, const std::string& events, uint32_t endDelta) {
  std::string end;
  PutVarLen(end, endDelta);
  end += "\xFF\x2F";
  end.push_back('\0');
  const std::size_t size = events.size() + end.size();
  midi += "MTrk";
  for (int shift = 24; shift >= 0; shift -= 8) midi.push_back(static_cast<char>((size >> shift) & 0xFF));
  midi += events;
  midi += end;
}

namespace {

// A variable-length quantity of a track's chunk data, from `at` (advanced).
uint32_t ReadDelta(const std::string& s, std::size_t& at) {
  uint32_t v = 0;
  uint8_t b = 0;
  do {
    b = static_cast<uint8_t>(s[at++]);
    v = (v << 7) | (b & 0x7Fu);
  } while ((b & 0x80) != 0);
  return v;
}

// The size of the event of a track's chunk data at `at` (after its delta time).
std::size_t EventSize(const std::string& s, std::size_t at) {
  std::size_t i = at;
  const uint8_t status = static_cast<uint8_t>(s[i++]);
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

}  // namespace

// The tracks of a format 0 score merged into its one track: the song's
// directives first, then the events in time; at one tick the channels'
// before the first track's, so that a meta event of the body at tick 0 stays
// out of the song's directives.
void Compiler::Merge(std::string& chunk) {
  struct Cursor {
    const Track* track;
    std::size_t at;
    uint32_t tick;
    bool done;
  };
  std::vector<Cursor> cursors;
  const Track& first = tracks_[0];
  chunk.append(first.events, 0, first.headerEnd);
  uint32_t last = 0;
  uint32_t endTick = 0;
  for (std::size_t i = 0; i < tracks_.size(); ++i) {
    const std::size_t begin = i == 0 ? first.headerEnd : 0;
    Cursor c{&tracks_[i], begin, 0, begin >= tracks_[i].events.size()};
    if (!c.done) {
      std::size_t at = begin;
      c.tick = ReadDelta(tracks_[i].events, at);
    }
    cursors.push_back(c);
    endTick = std::max(endTick, tracks_[i].endTick);
  }
  // The first track last at equal ticks.
  std::rotate(cursors.begin(), cursors.begin() + 1, cursors.end());
  for (;;) {
    Cursor* best = nullptr;
    for (Cursor& c : cursors) {
      if (!c.done && (best == nullptr || c.tick < best->tick)) best = &c;
    }
    if (best == nullptr) break;
    const std::string& s = best->track->events;
    std::size_t at = best->at;
    ReadDelta(s, at);
    const std::size_t size = EventSize(s, at);
    PutVarLen(chunk, best->tick - last);
    last = best->tick;
    chunk.append(s, at, size);
    best->at = at + size;
    if (best->at >= s.size()) {
      best->done = true;
    } else {
      std::size_t next = best->at;
      best->tick += ReadDelta(s, next);
    }
  }
  PutVarLen(chunk, endTick - last);
  chunk += "\xFF\x2F";
  chunk.push_back('\0');
}

bool Compiler::Run(std::string& midi) {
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
  return Finish(midi);
}

bool Compiler::Finish(std::string& midi) {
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
  const std::size_t start = midi.size();
  midi += "MThd";
  midi.append("\0\0\0\6", 4);
  auto word = [&](int64_t v) {
    const uint16_t u = static_cast<uint16_t>(v & 0xFFFF);
    midi.push_back(static_cast<char>(u >> 8));
    midi.push_back(static_cast<char>(u & 0xFF));
  };
  word(merge ? 0 : format);
  word(trackCount);
  word(division_);
  if (merge) {
    std::size_t total = 0;
    for (const Track& t : tracks_) total += t.events.size();
    midi.reserve(midi.size() + total + 64);
    midi += "MTrk";
    const std::size_t at = midi.size();
    midi.append(4, '\0');
    Merge(midi);
    const std::size_t size = midi.size() - at - 4;
    for (int i = 0; i < 4; ++i) midi[at + static_cast<std::size_t>(i)] = static_cast<char>((size >> (24 - 8 * i)) & 0xFF);
  } else {
    std::size_t total = 0;
    for (const Track& t : tracks_) total += t.events.size() + 16;
    midi.reserve(midi.size() + total + 14);
    for (Track& t : tracks_) {
      PutChunk(midi, t.events, t.endTick - t.lastTick);
      std::string().swap(t.events);  // given back as soon as it is written
    }
  }
  (void)start;
  return true;
}

bool CompileScore(std::string_view score, std::string& midi, ScoreFault& fault) {
  // A score written with the trace (-$) begins with the trace of the header's
  // bytes; its entries are read past.
  std::string untraced;
  if (score.starts_with("[Read:$")) {
    untraced.reserve(score.size() / 2);
    std::size_t i = 0;
    while (i < score.size()) {
      if (score[i] == '[') {
        const std::string_view rest = score.substr(i);
        std::size_t close = rest.find(']');
        if (close != std::string_view::npos && close < 24 &&
            (rest.starts_with("[Read:$") || rest.starts_with("[Delta:") || rest.starts_with("[Noteon:") ||
             rest.starts_with("[Noteoff:"))) {
          i += close + 1;
          continue;
        }
      }
      untraced.push_back(score[i++]);
    }
    score = untraced;
  }
  // The file goes straight into `midi`, which a bad score leaves as it was.
  const std::size_t before = midi.size();
  Compiler compiler(score, fault);
  if (compiler.Run(midi)) return true;
  midi.resize(before);
  return false;
}

}  // namespace zelk::detail
