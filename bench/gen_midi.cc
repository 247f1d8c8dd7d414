// Writes large Standard MIDI Files of generated music for the benchmarks:
// the same song as a format 1 file (a conductor track and one track per MIDI
// channel) and merged by time into the single track of a format 0 file.
//
// The music is meant to look like what a sequencer saves: song texts, tempo,
// time and key signatures at tick 0 and changes later on, markers and lyrics,
// port and sequencer-specific events, GM and GS system-exclusive messages,
// piano chords with a sustain pedal, bass, pads under expression swells, a
// lead with legato, pitch bends, modulation and pressure, arpeggios, brass
// stabs with key pressure, drums, and RPN set-ups. Channel messages use
// running status wherever the status repeats; a meta or system-exclusive
// event cancels it, as the file format says.
//
// The output depends only on the seed and the size: the generator has its
// own random numbers and writes the same bytes on every host.
//
// usage: gen_midi [-s BYTES] [-r SEED] FORMAT1.mid [FORMAT0.mid]
//   -s  stop adding bars once the format 1 file holds about this many bytes
//       (default 10000000)
//   -r  seed of the random numbers (default 1)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kDivision = 480;
constexpr int kChannelTracks = 16;  // one per MIDI channel; track 0 conducts

// splitmix64: small, fast, and the same numbers everywhere.
struct Random {
  uint64_t state;
  uint32_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
  int Between(int low, int high) { return low + Below(high - low + 1); }
  bool Chance(int percent) { return Below(100) < percent; }
};

// Events at the same tick keep this order: note-offs before everything else
// (so that a legato note-on does not meet its own key still sounding), then
// set-up events, then note-ons.
enum Rank : uint8_t { kOff = 0, kSetup = 1, kOn = 2 };

struct Event {
  uint32_t tick;
  uint8_t rank;
  uint16_t track;
  uint32_t serial;   // order of creation, the last tie-break
  std::string data;  // status byte and everything after it
};

struct Song {
  std::vector<Event> events;
  std::size_t estimatedBytes = 0;
  uint32_t serial = 0;
  uint8_t lastStatus[kChannelTracks + 1] = {};

  void Add(int track, uint32_t tick, Rank rank, std::string data) {
    // About one byte of delta time, and the event less the status byte when
    // the track's previous message had the same status (running status).
    uint8_t status = static_cast<uint8_t>(data[0]);
    bool repeated = status < 0xF0 && status == lastStatus[track];
    lastStatus[track] = status;
    estimatedBytes += data.size() + 1 - (repeated ? 1 : 0);
    events.push_back(Event{tick, static_cast<uint8_t>(rank), static_cast<uint16_t>(track), serial++, std::move(data)});
  }
  void Channel(int track, uint32_t tick, Rank rank, int status, int d1) {
    Add(track, tick, rank, std::string{static_cast<char>(status), static_cast<char>(d1 & 0x7F)});
  }
  void Channel(int track, uint32_t tick, Rank rank, int status, int d1, int d2) {
    Add(track, tick, rank,
        std::string{static_cast<char>(status), static_cast<char>(d1 & 0x7F), static_cast<char>(d2 & 0x7F)});
  }
  void Meta(int track, uint32_t tick, int type, const std::string& body) {
    std::string data{static_cast<char>(0xFF), static_cast<char>(type)};
    data += Vlq(static_cast<uint32_t>(body.size()));
    data += body;
    Add(track, tick, kSetup, std::move(data));
  }
  void SysEx(int track, uint32_t tick, const std::string& body) {  // body ends with F7
    std::string data{static_cast<char>(0xF0)};
    data += Vlq(static_cast<uint32_t>(body.size()));
    data += body;
    Add(track, tick, kSetup, std::move(data));
  }

  static std::string Vlq(uint32_t value) {
    std::string out(1, static_cast<char>(value & 0x7F));
    while ((value >>= 7) != 0) out.insert(out.begin(), static_cast<char>(0x80 | (value & 0x7F)));
    return out;
  }
};

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// A section of the song: its time signature, key and tempo.
struct Section {
  int beats;     // numerator
  int exponent;  // denominator as a power of two
  int sharps;    // -7 to 7
  int minor;
  uint32_t tempo;  // microseconds per quarter note
  uint32_t BarTicks() const { return static_cast<uint32_t>(kDivision * 4 * beats >> exponent); }
};

enum class Style { kPiano, kBass, kPad, kLead, kArpeggio, kBrass, kGuitar, kDrums };

struct Part {
  Style style;
  int program;
  int low, high;        // key range
  bool offAsNoteOn;     // note-offs written as note-ons of velocity 0
};

const Part kParts[kChannelTracks] = {
    {Style::kPiano, 0, 48, 84, false},     {Style::kBass, 33, 28, 52, false},
    {Style::kPad, 48, 48, 79, true},       {Style::kLead, 80, 60, 96, false},
    {Style::kArpeggio, 5, 55, 91, true},   {Style::kBrass, 61, 50, 82, false},
    {Style::kGuitar, 27, 40, 76, false},   {Style::kPad, 89, 45, 72, true},
    {Style::kLead, 73, 64, 98, true},      {Style::kDrums, 0, 35, 81, true},
    {Style::kPiano, 4, 52, 88, true},      {Style::kArpeggio, 11, 60, 96, false},
    {Style::kBass, 38, 24, 48, true},      {Style::kBrass, 56, 55, 86, false},
    {Style::kGuitar, 25, 45, 80, true},    {Style::kPad, 91, 40, 70, false},
};

// Chord tones of the bar: a diatonic triad or seventh on a degree of the
// major scale, transposed to the section's key.
struct Harmony {
  int root;  // pitch class
  int tones[4];
  int count;
};

Harmony MakeHarmony(Random& rng, const Section& section) {
  static const int kScale[7] = {0, 2, 4, 5, 7, 9, 11};
  static const int kProgression[8] = {0, 5, 3, 4, 0, 3, 1, 4};
  int tonic = ((section.sharps * 7) % 12 + 12 + (section.minor ? 9 : 0)) % 12;
  int degree = kProgression[rng.Below(8)];
  Harmony h{};
  h.count = rng.Chance(40) ? 4 : 3;
  for (int i = 0; i < h.count; ++i) {
    int step = degree + 2 * i;
    h.tones[i] = (tonic + kScale[step % 7] + 12 * (step / 7)) % 12;
  }
  h.root = h.tones[0];
  return h;
}

// The key nearest to `around` within [low, high] whose pitch class is `pc`.
int Place(int pc, int around, int low, int high) {
  int key = around - ((around - pc) % 12 + 12) % 12;
  if (key < low) key += 12;
  if (key > high) key -= 12;
  return std::clamp(key, low, high);
}

class Composer {
 public:
  Composer(Song& song, Random& rng) : song_(song), rng_(rng) {}

  void Opening(const Section& first) {
    Song& s = song_;
    s.Meta(0, 0, 0x03, "Benchmark Suite No. 1 in generated time");
    s.Meta(0, 0, 0x02, "(C) zelk benchmark generator; free to copy");
    s.Meta(0, 0, 0x01, "PROGRAMMER:gen_midi");
    s.Meta(0, 0, 0x01, "MEMO:large realistic test data");
    s.Meta(0, 0, 0x01, "INFO:16 channels, chords, controllers, bends");
    Tempo(0, first.tempo);
    TimeSignature(0, first);
    KeySignature(0, first);
    s.Meta(0, 0, 0x54, Bytes({0x60, 0, 3, 0, 0}));  // SMPTE offset
    s.Meta(0, 0, 0x7F, Bytes({0x00, 0x00, 0x41, 0x01, 0x02}));
    for (int ch = 0; ch < kChannelTracks; ++ch) {
      const Part& p = kParts[ch];
      int t = ch + 1;
      char name[32];
      std::snprintf(name, sizeof name, "Part %d", ch + 1);
      s.Meta(t, 0, 0x03, name);
      s.Meta(t, 0, 0x21, Bytes({ch / 8}));  // port
      s.Meta(t, 0, 0x20, Bytes({ch}));      // channel prefix
      if (ch == 0) {
        s.SysEx(t, 0, Bytes({0x7E, 0x7F, 0x09, 0x01, 0xF7}));  // GM system on
        s.SysEx(t, 0, Bytes({0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}));  // GS reset
      }
      int status = 0xB0 | ch;
      s.Channel(t, 0, kSetup, status, 0, ch == 9 ? 0 : rng_.Below(3));  // bank select
      s.Channel(t, 0, kSetup, status, 32, 0);
      s.Channel(t, 0, kSetup, 0xC0 | ch, p.program);
      s.Channel(t, 0, kSetup, status, 7, rng_.Between(80, 110));   // volume
      s.Channel(t, 0, kSetup, status, 10, rng_.Between(16, 112));  // pan
      s.Channel(t, 0, kSetup, status, 91, rng_.Between(20, 60));   // reverb
      s.Channel(t, 0, kSetup, status, 93, rng_.Between(0, 30));    // chorus
      // Pitch bend range through RPN 0, then the null RPN.
      s.Channel(t, 0, kSetup, status, 101, 0);
      s.Channel(t, 0, kSetup, status, 100, 0);
      s.Channel(t, 0, kSetup, status, 6, p.style == Style::kLead || p.style == Style::kGuitar ? 12 : 2);
      s.Channel(t, 0, kSetup, status, 38, 0);
      s.Channel(t, 0, kSetup, status, 101, 127);
      s.Channel(t, 0, kSetup, status, 100, 127);
      if (rng_.Chance(30)) {  // an NRPN edit (vibrato rate)
        s.Channel(t, 0, kSetup, status, 99, 1);
        s.Channel(t, 0, kSetup, status, 98, 8);
        s.Channel(t, 0, kSetup, status, 6, rng_.Between(54, 74));
      }
      s.Channel(t, 0, kSetup, 0xE0 | ch, 0, 64);
    }
  }

  // A new section at `tick`: the conductor's changes.
  void SectionStart(uint32_t tick, const Section& section, int number, bool changed) {
    char marker[40];
    std::snprintf(marker, sizeof marker, "Section %d", number);
    song_.Meta(0, tick, 0x06, marker);
    if (changed) {
      Tempo(tick, section.tempo);
      TimeSignature(tick, section);
      KeySignature(tick, section);
    }
    if (number % 4 == 0) {
      song_.Meta(0, tick, 0x07, "cue: tutti");
      song_.Meta(0, tick, 0x01, "rehearsal letter");
    }
    if (number % 6 == 5) {  // a GS effect change, as editors write them
      song_.SysEx(1, tick, Bytes({0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30, rng_.Below(8), 0x00, 0xF7}));
    }
  }

  // One bar of every part.
  void Bar(uint32_t start, const Section& section, int barInSection) {
    Harmony h = MakeHarmony(rng_, section);
    uint32_t length = section.BarTicks();
    // A ritardando at the end of some sections: a few tempo changes.
    if (barInSection == 7 && rng_.Chance(50)) {
      for (int i = 0; i < 4; ++i) {
        Tempo(start + length * static_cast<uint32_t>(i) / 4,
              section.tempo + static_cast<uint32_t>(i) * section.tempo / 24);
      }
    }
    for (int ch = 0; ch < kChannelTracks; ++ch) {
      // Some parts rest for a bar now and then.
      if (ch != 9 && ch != 1 && rng_.Chance(8)) continue;
      switch (kParts[ch].style) {
        case Style::kPiano: Piano(ch, start, length, h); break;
        case Style::kBass: Bass(ch, start, length, h); break;
        case Style::kPad: Pad(ch, start, length, h); break;
        case Style::kLead: Lead(ch, start, length, h, barInSection); break;
        case Style::kArpeggio: Arpeggio(ch, start, length, h); break;
        case Style::kBrass: Brass(ch, start, length, h); break;
        case Style::kGuitar: Guitar(ch, start, length, h); break;
        case Style::kDrums: Drums(ch, start, length); break;
      }
    }
  }

  void End(uint32_t tick) {
    for (int t = 0; t <= kChannelTracks; ++t) song_.Meta(t, tick, 0x2F, "");
  }

 private:
  void Tempo(uint32_t tick, uint32_t micros) {
    song_.Meta(0, tick, 0x51, Bytes({static_cast<int>(micros >> 16 & 0xFF), static_cast<int>(micros >> 8 & 0xFF),
                                     static_cast<int>(micros & 0xFF)}));
  }
  void TimeSignature(uint32_t tick, const Section& s) {
    song_.Meta(0, tick, 0x58, Bytes({s.beats, s.exponent, 24, 8}));
  }
  void KeySignature(uint32_t tick, const Section& s) {
    song_.Meta(0, tick, 0x59, Bytes({s.sharps & 0xFF, s.minor}));
  }

  void Note(int ch, uint32_t on, uint32_t gate, int key, int velocity, int offVelocity = 64) {
    int t = ch + 1;
    song_.Channel(t, on, kOn, 0x90 | ch, key, std::clamp(velocity, 1, 127));
    if (kParts[ch].offAsNoteOn) {
      song_.Channel(t, on + gate, kOff, 0x90 | ch, key, 0);
    } else {
      song_.Channel(t, on + gate, kOff, 0x80 | ch, key, offVelocity);
    }
  }
  void Control(int ch, uint32_t tick, int controller, int value) {
    song_.Channel(ch + 1, tick, kSetup, 0xB0 | ch, controller, std::clamp(value, 0, 127));
  }
  void Bend(int ch, uint32_t tick, int value) {  // -8192 to 8191
    int v = std::clamp(value, -8192, 8191) + 8192;
    song_.Channel(ch + 1, tick, kSetup, 0xE0 | ch, v & 0x7F, v >> 7);
  }

  void Piano(int ch, uint32_t start, uint32_t length, const Harmony& h) {
    const Part& p = kParts[ch];
    Control(ch, start, 64, 127);  // pedal down for the bar
    uint32_t beat = kDivision;
    for (uint32_t at = 0; at < length; at += beat) {
      if (rng_.Chance(15)) continue;
      int base = rng_.Between(p.low + 6, p.high - 12);
      int velocity = rng_.Between(60, 105);
      uint32_t gate = beat - static_cast<uint32_t>(rng_.Between(10, 120));
      for (int i = 0; i < h.count; ++i) {
        int key = Place(h.tones[i], base + 4 * i, p.low, p.high);
        // A human hand: the notes of a chord land and lift a little apart.
        uint32_t spread = rng_.Chance(50) ? 0 : static_cast<uint32_t>(rng_.Below(8));
        Note(ch, start + at + spread, gate - spread, key, velocity + rng_.Between(-8, 8), rng_.Between(40, 90));
      }
    }
    Control(ch, start + length - 20, 64, 0);
  }

  void Bass(int ch, uint32_t start, uint32_t length, const Harmony& h) {
    const Part& p = kParts[ch];
    uint32_t step = kDivision / 2;
    for (uint32_t at = 0; at < length; at += step) {
      int pc = rng_.Chance(70) ? h.root : h.tones[rng_.Below(h.count)];
      int key = Place(pc, (p.low + p.high) / 2, p.low, p.high);
      Note(ch, start + at, step - static_cast<uint32_t>(rng_.Between(20, 60)), key, rng_.Between(80, 115));
    }
  }

  void Pad(int ch, uint32_t start, uint32_t length, const Harmony& h) {
    const Part& p = kParts[ch];
    int base = (p.low + p.high) / 2;
    for (int i = 0; i < h.count; ++i) {
      Note(ch, start, length - 1, Place(h.tones[i], base + 3 * i, p.low, p.high), rng_.Between(50, 80));
    }
    // An expression swell, one controller every 40 ticks.
    int from = rng_.Between(50, 80), to = rng_.Between(90, 127);
    for (uint32_t at = 0; at < length; at += 40) {
      int phase = static_cast<int>(at * 2 < length ? at : length - at);
      Control(ch, start + at, 11, from + (to - from) * phase * 2 / static_cast<int>(length));
    }
  }

  void Lead(int ch, uint32_t start, uint32_t length, const Harmony& h, int barInSection) {
    const Part& p = kParts[ch];
    uint32_t at = 0;
    int key = Place(h.tones[rng_.Below(h.count)], (p.low + p.high) / 2, p.low, p.high);
    while (at < length) {
      static const uint32_t kLengths[] = {120, 120, 240, 240, 240, 480, 360};
      uint32_t step = std::min(kLengths[rng_.Below(7)], length - at);
      key = std::clamp(key + rng_.Between(-4, 4), p.low, p.high);
      // Legato: the note lasts into the next one now and then.
      uint32_t gate = rng_.Chance(30) ? step + 15 : step - static_cast<uint32_t>(rng_.Between(5, 40));
      if (at + gate >= length) gate = length - at - 1;
      Note(ch, start + at, gate, key, rng_.Between(70, 120), rng_.Between(30, 100));
      if (step >= 240 && rng_.Chance(50)) {  // a bend up and back
        int depth = rng_.Between(512, 4096);
        for (uint32_t b = 0; b < step; b += 15) {
          int phase = static_cast<int>(b * 2 < step ? b : step - b);
          Bend(ch, start + at + b, depth * phase * 2 / static_cast<int>(step));
        }
        Bend(ch, start + at + step - 1, 0);
      }
      if (rng_.Chance(40)) {  // aftertouch swell
        for (uint32_t b = 0; b < step; b += 30) {
          song_.Channel(ch + 1, start + at + b, kSetup, 0xD0 | ch, rng_.Between(20, 100));
        }
      }
      at += step;
    }
    if (barInSection % 2 == 1) {  // modulation wheel over the bar
      for (uint32_t b = 0; b < length; b += 60) Control(ch, start + b, 1, static_cast<int>(b * 100 / length));
      Control(ch, start + length - 2, 1, 0);
    }
    if (ch == 3 && barInSection % 2 == 0) {
      static const char* const kSyllables[] = {"la ", "da ", "oh ", "na ", "ah ", "\\ ", "\"yeah\" "};
      song_.Meta(ch + 1, start, 0x05, kSyllables[rng_.Below(7)]);
    }
  }

  void Arpeggio(int ch, uint32_t start, uint32_t length, const Harmony& h) {
    const Part& p = kParts[ch];
    uint32_t step = kDivision / 4;
    int octave = 0, index = 0;
    for (uint32_t at = 0; at < length; at += step) {
      int key = Place(h.tones[index], p.low + 5 + 12 * octave, p.low, p.high);
      Note(ch, start + at, step / 2, key, rng_.Between(55, 95));
      if (++index == h.count) {
        index = 0;
        octave = (octave + 1) % 2;
      }
    }
  }

  void Brass(int ch, uint32_t start, uint32_t length, const Harmony& h) {
    const Part& p = kParts[ch];
    for (uint32_t at = 0; at < length; at += kDivision * 2) {
      if (rng_.Chance(40)) continue;
      uint32_t off = static_cast<uint32_t>(rng_.Below(4)) * kDivision / 2;
      if (at + off + 240 > length) off = 0;
      int keys[4];
      for (int i = 0; i < h.count; ++i) {
        keys[i] = Place(h.tones[i], p.low + 8 + 4 * i, p.low, p.high);
        Note(ch, start + at + off, 200, keys[i], rng_.Between(90, 127));
      }
      // Key pressure on the top note while it sounds.
      for (uint32_t b = 20; b < 200; b += 45) {
        song_.Channel(ch + 1, start + at + off + b, kSetup, 0xA0 | ch, keys[h.count - 1], rng_.Between(30, 110));
      }
    }
  }

  void Guitar(int ch, uint32_t start, uint32_t length, const Harmony& h) {
    const Part& p = kParts[ch];
    uint32_t step = kDivision / 2;
    for (uint32_t at = 0; at < length; at += step) {
      if (rng_.Chance(20)) continue;
      // A strum: the strings one after another, 6 ticks apart.
      int base = p.low + 4;
      for (int i = 0; i < h.count + 1; ++i) {
        int key = Place(h.tones[i % h.count], base + 5 * i, p.low, p.high);
        uint32_t delay = static_cast<uint32_t>(6 * i);
        Note(ch, start + at + delay, step - delay - 10, key, rng_.Between(60, 100));
      }
      if (rng_.Chance(15)) {  // a quick bend on the strum
        for (int b = 0; b < 6; ++b) Bend(ch, start + at + 20 + static_cast<uint32_t>(b * 10), b * 300);
        Bend(ch, start + at + step - 5, 0);
      }
    }
  }

  void Drums(int ch, uint32_t start, uint32_t length) {
    uint32_t step = kDivision / 4;
    int i = 0;
    for (uint32_t at = 0; at < length; at += step, ++i) {
      Note(ch, start + at, 30, rng_.Chance(10) ? 46 : 42, rng_.Between(50, 90));  // hi-hat
      if (i % 8 == 0 || (i % 8 == 6 && rng_.Chance(40))) Note(ch, start + at, 60, 36, rng_.Between(100, 127));
      if (i % 8 == 4) Note(ch, start + at, 60, 38, rng_.Between(90, 120));
      if (rng_.Chance(4)) Note(ch, start + at, 200, 49, 110);  // crash
    }
  }

  Song& song_;
  Random& rng_;
};

void Put32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift & 0xFF);
}

// The events of one track chunk, already in order, with delta times and
// running status.
std::string TrackChunk(const std::vector<const Event*>& events) {
  std::string body;
  uint32_t last = 0;
  uint8_t running = 0;
  for (const Event* e : events) {
    body += Song::Vlq(e->tick - last);
    last = e->tick;
    uint8_t status = static_cast<uint8_t>(e->data[0]);
    if (status < 0xF0) {
      body.append(e->data, status == running ? 1 : 0, std::string::npos);
      running = status;
    } else {
      body += e->data;
      running = 0;
    }
  }
  std::string chunk = "MTrk";
  Put32(chunk, static_cast<uint32_t>(body.size()));
  return chunk + body;
}

std::string Header(int format, int tracks) {
  std::string out = "MThd";
  Put32(out, 6);
  out += Bytes({0, format, tracks >> 8, tracks & 0xFF, kDivision >> 8, kDivision & 0xFF});
  return out;
}

bool Order(const Event* a, const Event* b) {
  if (a->tick != b->tick) return a->tick < b->tick;
  if (a->rank != b->rank) return a->rank < b->rank;
  if (a->track != b->track) return a->track < b->track;
  return a->serial < b->serial;
}

bool WriteFile(const char* path, const std::string& bytes) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t target = 10000000;
  uint64_t seed = 1;
  std::vector<const char*> paths;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-s") == 0 && i + 1 < argc) {
      target = std::strtoull(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "-r") == 0 && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else {
      paths.push_back(argv[i]);
    }
  }
  if (paths.empty() || paths.size() > 2) {
    std::fprintf(stderr, "usage: gen_midi [-s BYTES] [-r SEED] FORMAT1.mid [FORMAT0.mid]\n");
    return 2;
  }

  Random rng{seed};
  Song song;
  Composer composer(song, rng);
  static const Section kSections[] = {
      {4, 2, 0, 0, 500000}, {4, 2, 2, 0, 461538}, {3, 2, -3, 1, 545454},
      {4, 2, 4, 0, 428571}, {6, 3, -1, 0, 600000}, {4, 2, 1, 1, 500000},
  };
  const int kSectionCount = sizeof kSections / sizeof kSections[0];
  composer.Opening(kSections[0]);
  uint32_t tick = 0;
  for (int number = 0; song.estimatedBytes < target; ++number) {
    const Section& section = kSections[number % kSectionCount];
    composer.SectionStart(tick, section, number + 1, number != 0);
    for (int bar = 0; bar < 8 && song.estimatedBytes < target; ++bar) {
      composer.Bar(tick, section, bar);
      tick += section.BarTicks();
    }
  }
  composer.End(tick);

  std::vector<const Event*> order;
  order.reserve(song.events.size());
  for (const Event& e : song.events) order.push_back(&e);
  std::sort(order.begin(), order.end(), Order);

  // Format 1: each track's events in their order.
  std::string format1 = Header(1, kChannelTracks + 1);
  for (int t = 0; t <= kChannelTracks; ++t) {
    std::vector<const Event*> track;
    for (const Event* e : order) {
      if (e->track == t) track.push_back(e);
    }
    format1 += TrackChunk(track);
  }
  if (!WriteFile(paths[0], format1)) {
    std::perror(paths[0]);
    return 1;
  }
  std::printf("%s: format 1, %d tracks, %zu events, %zu bytes\n", paths[0], kChannelTracks + 1, song.events.size(),
              format1.size());

  if (paths.size() == 2) {
    // Format 0: everything in one track, one end of track at the end.
    std::vector<const Event*> merged;
    const Event* end = nullptr;
    for (const Event* e : order) {
      bool isEnd = e->data.size() >= 2 && static_cast<uint8_t>(e->data[0]) == 0xFF && e->data[1] == 0x2F;
      if (!isEnd) {
        merged.push_back(e);
      } else if (end == nullptr) {
        end = e;
      }
    }
    merged.push_back(end);
    std::string format0 = Header(0, 1) + TrackChunk(merged);
    if (!WriteFile(paths[1], format0)) {
      std::perror(paths[1]);
      return 1;
    }
    std::printf("%s: format 0, 1 track, %zu events, %zu bytes\n", paths[1], merged.size(), format0.size());
  }
  return 0;
}
