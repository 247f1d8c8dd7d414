// zelk.info's reading of a MIDI file.

#include "song_facts.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kTagHeader = 0x4D546864;  // "MThd"
constexpr uint32_t kTagTrack = 0x4D54726B;   // "MTrk"
constexpr uint32_t kDefaultTempo = 500000;   // microseconds a quarter note: 120 beats a minute

// The input read forward; a read past its end gives 0 and marks the reader
// as ended.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> input) : input_(input) {}
  bool Ended() const { return ended_; }
  std::size_t Offset() const { return at_; }
  void SeekTo(std::size_t offset) { at_ = offset; }
  uint8_t Byte() {
    if (at_ >= input_.size()) {
      ended_ = true;
      return 0;
    }
    return input_[at_++];
  }
  uint8_t Peek() const { return at_ < input_.size() ? input_[at_] : 0; }
  uint16_t Word() {
    const uint16_t high = Byte();
    return static_cast<uint16_t>((high << 8) | Byte());
  }
  // A variable-length quantity, its bits shifted in as the converter does
  // (a quantity longer than 32 bits keeps its low bits).
  uint32_t Quantity() {
    uint32_t value = 0;
    uint8_t byte = 0;
    do {
      byte = Byte();
      value = (value << 7) | (byte & 0x7Fu);
    } while ((byte & 0x80u) != 0 && !ended_);
    return value;
  }
  void Skip(uint64_t count) {
    if (count > input_.size() - at_) {
      at_ = input_.size();
      ended_ = true;
      return;
    }
    at_ += static_cast<std::size_t>(count);
  }
  std::string Text(int32_t count) {
    std::string text;
    for (int32_t i = 0; i < count; ++i) {
      const uint8_t byte = Byte();
      if (ended_) break;
      text.push_back(static_cast<char>(byte));
    }
    // The score quotes the text as far as its first NUL.
    text.resize(std::strlen(text.c_str()));
    return text;
  }
  // Finds the next chunk tag, byte by byte (the converter uses no chunk's
  // length), then passes over the chunk's length.
  bool FindChunk(uint32_t wanted) {
    uint32_t tag = 0;
    while (!ended_) {
      tag = (tag << 8) | Byte();
      if (ended_) return false;
      if (tag == wanted) {
        Skip(4);
        return !ended_;
      }
    }
    return false;
  }

 private:
  std::span<const uint8_t> input_;
  std::size_t at_ = 0;
  bool ended_ = false;
};

struct TempoChange {
  uint64_t tick;
  uint32_t tempo;
};

// The tick of the last event of the track the reader is at, its tempo
// changes appended to `tempos`; false when it could not be read to its end.
bool ReadTrack(Reader& in, uint64_t& ticks, std::vector<TempoChange>& tempos) {
  uint8_t running = 0;
  ticks = 0;
  for (;;) {
    ticks += in.Quantity();
    uint8_t status = in.Byte();
    if (in.Ended()) return false;
    if (status < 0x80) {
      if (running == 0) return false;
      in.SeekTo(in.Offset() - 1);
      status = running;
    }
    if (status < 0xF0) {
      running = status;
      in.Skip((status & 0xE0u) == 0xC0u ? 1 : 2);
    } else if (status == 0xF0 || status == 0xF7) {
      running = 0;
      in.Skip(in.Quantity());
    } else if (status == 0xFF) {
      const uint8_t type = in.Byte();
      const uint32_t length = in.Quantity();
      if (type == 0x2F) return !in.Ended();
      if (type == 0x51 && length >= 3) {
        uint32_t tempo = 0;
        for (int i = 0; i < 3; ++i) tempo = (tempo << 8) | in.Byte();
        tempos.push_back({ticks, tempo});
        in.Skip(length - 3);
      } else {
        in.Skip(length);
      }
    } else {
      return false;  // a status that begins no event
    }
    if (in.Ended()) return false;
  }
}

// The seconds from tick 0 to `ticks` under the tempo changes (in tick order).
double SecondsTo(uint64_t ticks, const std::vector<TempoChange>& tempos, int division) {
  if (division < 0) {
    const int framesPerSecond = -(division >> 8);
    const int ticksPerFrame = division & 0xFF;
    if (framesPerSecond == 0 || ticksPerFrame == 0) return 0.0;
    const double frames = framesPerSecond == 29 ? 29.97 : framesPerSecond;
    return static_cast<double>(ticks) / (frames * ticksPerFrame);
  }
  if (division == 0) return 0.0;
  double seconds = 0.0;
  uint64_t at = 0;
  uint32_t tempo = kDefaultTempo;
  for (const TempoChange& change : tempos) {
    if (change.tick >= ticks) break;
    seconds += static_cast<double>(change.tick - at) * tempo / 1e6 / division;
    at = change.tick;
    tempo = change.tempo;
  }
  return seconds + static_cast<double>(ticks - at) * tempo / 1e6 / division;
}

// The title and the copyright as the score's song information takes them:
// the meta events at tick 0 at the start of the first track.
void ReadSongTexts(Reader& in, SongFacts& facts) {
  while (in.Quantity() == 0 && !in.Ended() && in.Byte() == 0xFF && !in.Ended()) {
    const uint8_t type = in.Byte();
    if (type == 0x2F || in.Ended()) return;
    const int32_t length = static_cast<int32_t>(in.Quantity());
    if (type == 0x02 || type == 0x03) {
      (type == 0x02 ? facts.copyright : facts.title) = in.Text(length);
    } else if (type == 0x01 || type == 0x04) {
      in.Text(length);
    } else if (type == 0x51 || type == 0x58 || type == 0x59) {
      in.Skip(type == 0x51 ? 3 : type == 0x58 ? 4 : 2);  // exactly these, whatever the length says
    } else if (length > 0) {
      in.Skip(static_cast<uint32_t>(length));
    }
  }
}

}  // namespace

SongFacts ReadSongFacts(std::span<const uint8_t> input) {
  SongFacts facts;
  Reader in(input);
  if (!in.FindChunk(kTagHeader)) return facts;
  facts.midi = true;
  facts.format = in.Word();
  facts.declaredTracks = in.Word();
  facts.division = static_cast<int16_t>(in.Word());
  if (in.Ended()) {
    facts.complete = false;
    return facts;
  }
  std::vector<TempoChange> tempos;
  std::vector<uint64_t> lengths;
  double longestSeconds = 0.0;
  while (facts.trackChunks < facts.declaredTracks && in.FindChunk(kTagTrack)) {
    if (facts.trackChunks == 0) {
      Reader texts = in;
      ReadSongTexts(texts, facts);
    }
    ++facts.trackChunks;
    uint64_t ticks = 0;
    const std::size_t before = tempos.size();
    if (!ReadTrack(in, ticks, tempos)) facts.complete = false;
    facts.ticks = std::max(facts.ticks, ticks);
    if (facts.format == 2) {
      // Each pattern is a song of its own, with its own tempo.
      std::vector<TempoChange> own(tempos.begin() + static_cast<std::ptrdiff_t>(before), tempos.end());
      longestSeconds = std::max(longestSeconds, SecondsTo(ticks, own, facts.division));
    }
    if (in.Ended()) break;
  }
  if (facts.trackChunks < facts.declaredTracks) facts.complete = false;
  facts.tempos = static_cast<int>(tempos.size());
  if (facts.format == 2) {
    facts.seconds = longestSeconds;
  } else {
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    facts.seconds = SecondsTo(facts.ticks, tempos, facts.division);
  }
  return facts;
}
