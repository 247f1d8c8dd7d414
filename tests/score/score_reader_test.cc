// The way back (zelk::ToMidi): scores of small files and of generated songs
// compile into files that convert to the same score under every switch set
// but -$, hand edits compile to what they say, and every bad score gives its
// line, column and what was expected there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "score/score_reader.h"
#include "support/binary.h"
#include "support/test.h"

namespace {

struct SwitchSet {
  const char* name;
  Setup setup;
};

const std::vector<SwitchSet>& SwitchSets() {
  static const std::vector<SwitchSet> sets = {
      {"none", {}},
      {"-D", [](zelk::Options& o) { o.direct = true; }},
      {"-W", [](zelk::Options& o) { o.longForm = true; }},
      {"-V", [](zelk::Options& o) { o.verbose = true; }},
      {"-D -W", [](zelk::Options& o) { o.direct = o.longForm = true; }},
      {"-M0", [](zelk::Options& o) { o.modeMask = 0; }},
      {"-M1", [](zelk::Options& o) { o.modeMask = 1; }},
      {"-M2", [](zelk::Options& o) { o.modeMask = 2; }},
      {"-D -W -V -M0", [](zelk::Options& o) { o.direct = o.longForm = o.verbose = true, o.modeMask = 0; }},
  };
  return sets;
}

zelk::ScoreResult Compile(const std::string& score, std::string& midi) {
  zelk::Options options;
  options.inputName = "song.zlk";
  return zelk::ToMidi(score, options, midi);
}

// The first line where two scores differ, both ways, or "".
std::string FirstDifference(const std::string& a, const std::string& b) {
  const LineList x = Lines(a), y = Lines(b);
  for (std::size_t i = 0; i < x.size() || i < y.size(); ++i) {
    const std::string l = i < x.size() ? x[i] : "(none)", r = i < y.size() ? y[i] : "(none)";
    if (l != r) return "line " + std::to_string(i + 1) + ": [" + l + "] came back as [" + r + "]";
  }
  return "";
}

// A variable-length quantity of `f` at `q` (advanced), within `end`.
uint32_t ReadVlq(const Bytes& f, std::size_t& q, std::size_t end) {
  uint32_t v = 0;
  while (q < end) {
    const uint8_t b = f[q++];
    v = (v << 7) | (b & 0x7F);
    if ((b & 0x80) == 0) break;
  }
  return v;
}

// The classes of file whose score may not come back: a track (in format 0, a
// channel) that strikes a key again while it still sounds, that ends a note
// at a tick after another began there (the reader puts note-offs first), or
// that has a note-off of a key that does not sound (its entry is a note's).
enum class Class { kNone, kRestruck, kOffAfterOn, kLoneOff };
Class ClassOf(const Bytes& f) {
  Class found = Class::kNone;
  const int format = f[8] << 8 | f[9];
  std::size_t p = 14;
  while (p + 8 <= f.size()) {
    const uint32_t length = uint32_t{f[p + 4]} << 24 | uint32_t{f[p + 5]} << 16 | uint32_t{f[p + 6]} << 8 | f[p + 7];
    std::size_t q = p + 8;
    const std::size_t end = std::min(f.size(), q + length);
    p = q + length;
    std::vector<bool> sounding(16 * 128, false);
    std::vector<uint32_t> onAt(16, UINT32_MAX);  // the tick of the channel's last note-on
    uint32_t tick = 0;
    uint8_t status = 0;
    auto vlq = [&] { return ReadVlq(f, q, end); };
    while (q < end) {
      tick += vlq();
      if (q >= end) break;
      uint8_t b = f[q];
      if (b == 0xFF) {
        q += 2;
        q += vlq();
        continue;
      }
      if (b == 0xF0 || b == 0xF7) {
        ++q;
        q += vlq();
        continue;
      }
      if (b & 0x80) {
        status = b;
        ++q;
      }
      const int kind = status & 0xF0;
      const int size = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
      if (q + size > end) break;
      const int pass = format == 0 ? (status & 0x0F) : 0;
      const int slot = pass * 128 + (f[q] & 0x7F);
      if (kind == 0x90 && f[q + 1] != 0) {
        if (sounding[slot]) return Class::kRestruck;
        sounding[slot] = true;
        onAt[pass] = tick;
      } else if (kind == 0x80 || kind == 0x90) {
        if (!sounding[slot]) found = Class::kLoneOff;
        else if (onAt[pass] == tick && found == Class::kNone) found = Class::kOffAfterOn;
        sounding[slot] = false;
      }
      q += size;
    }
  }
  return found;
}

// The score of `file` under `set`, compiled and converted again: the same,
// or (counted in `classes`, by class) a file of a class above.
void ExpectFixpoint(const Bytes& file, const SwitchSet& set, const std::string& what, int* classes = nullptr) {
  const Conversion first = Convert(file, set.setup);
  ASSERT_EQ(0, first.status) << what;
  std::string midi;
  const zelk::ScoreResult compiled = Compile(first.output, midi);
  ASSERT_TRUE(compiled.ok()) << what << " [" << set.name << "]: " << zelk::FormatDiagnostic(compiled, "zelk");
  const Conversion again = Convert(AsBytes(midi), set.setup);
  ASSERT_EQ(0, again.status) << what;
  if (first.output == again.output) return;
  const Class c = ClassOf(file);
  if (classes != nullptr && c != Class::kNone) {
    ++classes[static_cast<int>(c)];
    return;
  }
  ADD_FAILURE() << what << " [" << set.name << "]: " << FirstDifference(first.output, again.output);
}

// One file for each family of line forms.
std::vector<std::pair<std::string, Bytes>> Fixtures() {
  std::vector<std::pair<std::string, Bytes>> files;
  const Bytes song = Join({D(0), MetaText(0x03, "Song \"one\""), D(0), MetaText(0x02, "(C) \\ me"), D(0),
                           MetaText(0x01, "PROGRAMMER:who"), D(0), MetaText(0x01, "MEMO:a\r\nb"), D(0),
                           MetaText(0x01, "INFO:note"), D(0), {0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0}, D(0),
                           {0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08}, D(0), {0xFF, 0x59, 0x02, 0xFD, 0x01}});
  files.push_back({"song directives, notes, chords, rests",
                   Smf::Format1(480)
                       .Track(Join({song, D(0), {0x90, 60, 100}, D(0), {0x90, 64, 90}, D(240), {0x80, 64, 64},
                                    D(240), {0x80, 60, 30}, D(480), {0x90, 62, 1}, D(0), {0x90, 62, 0}, D(960),
                                    kEndOfTrack}))
                       .Build()});
  files.push_back({"held notes, remainders, re-struck keys",
                   Smf::Format1(96)
                       .Track(Join({D(0), {0x90, 48, 80}, D(24), {0xC0, 5}, D(24), {0x90, 60, 100}, D(24), {0xC0, 6},
                                    D(24), {0x80, 60, 64}, D(0), {0x80, 48, 64}, D(10), {0x90, 50, 70}, D(5),
                                    {0xB0, 7, 100}, D(0), {0x80, 50, 64}, D(7), kEndOfTrack}))
                       .Build()});
  files.push_back({"controllers, named and generic, and parameters",
                   Smf::Format1(480)
                       .Track(Join({D(0), {0xB0, 101, 0}, D(0), {0xB0, 100, 0}, D(0), {0xB0, 6, 2}, D(0),
                                    {0xB0, 38, 0}, D(10), {0xB0, 99, 24}, D(0), {0xB0, 98, 36}, D(0), {0xB0, 6, 64},
                                    D(0), {0xB0, 3, 10}, D(0), {0xB0, 10, 64}, D(0), {0xB0, 11, 90}, D(0),
                                    {0xB0, 123, 0}, D(0), {0xB0, 123, 5}, D(0), {0xB0, 120, 9}, D(0),
                                    {0xB0, 126, 1}, D(0), {0xB0, 64, 127}, D(5), {0xE0, 0, 0}, D(5),
                                    {0xE0, 0x7F, 0x7F}, D(5), {0xD0, 33}, D(5), {0xA0, 61, 100}, D(5),
                                    {0xC1, 0}, D(5), {0x99, 36, 100}, D(5), {0x89, 36, 0}, D(0), kEndOfTrack}))
                       .Build()});
  files.push_back({"meta events of every kind",
                   Smf::Format1(480)
                       .Track(Join({D(0), {0xC0, 1}, D(0), MetaText(0x03, "late name"), D(0),
                                    {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}, D(0), {0xFF, 0x00, 0x02, 0x00, 0x01},
                                    D(1), MetaText(0x01, "free text\t\"x\""), D(1), MetaText(0x05, "la\nla"), D(1),
                                    MetaText(0x06, "mark"), D(1), MetaText(0x07, "cue"), D(1),
                                    MetaText(0x04, "inst"), D(1), {0xFF, 0x21, 0x01, 0x02}, D(1),
                                    {0xFF, 0x54, 0x05, 0x60, 0, 3, 0, 0}, D(1), {0xFF, 0x58, 0x04, 6, 3, 24, 8},
                                    D(1), {0xFF, 0x59, 0x02, 0x02, 0x00}, D(1), {0xFF, 0x7F, 0x03, 0, 0, 0x41},
                                    D(1), {0xFF, 0x51, 0x04, 0x01, 0x00, 0x00, 0x00}, D(1),
                                    {0xFF, 0x7F, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, D(1), {0x90, 70, 80}, D(9),
                                    {0x80, 70, 64}, D(1), kEndOfTrack}))
                       .Build()});
  files.push_back(
      {"system exclusive, named, raw and escaped",
       Smf::Format1(480)
           .Track(Join({D(0), {0xF0, 5, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, D(0), {0xF0, 5, 0x7E, 0x7F, 0x09, 0x02, 0xF7},
                        D(0), {0xF0, 10, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}, D(0),
                        {0xF0, 10, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, 0x7F, 0x3D, 0xF7}, D(0),
                        {0xF0, 10, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30, 0x04, 0x0B, 0xF7}, D(0), {0x90, 1, 1},
                        D(0), {0x80, 1, 64}, D(0), {0xF0, 10, 0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x15, 0x02, 0x19, 0xF7},
                        D(0), {0xF0, 10, 0x41, 0x10, 0x42, 0x12, 0x40, 0x11, 0x15, 0x02, 0x18, 0xF7}, D(0),
                        {0xF0, 10, 0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x13, 0x01, 0x1C, 0xF7}, D(0),
                        {0xF0, 10, 0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x0A, 0x01, 0x25, 0xF7}, D(0),
                        {0xF0, 10, 0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x18, 0x00, 0x18, 0xF7}, D(0),
                        {0xF0, 12, 0x41, 0x10, 0x45, 0x12, 0x10, 0x00, 0x00, 'a', '"', 0x82, 0x5C, 0xF7}, D(0),
                        {0xF0, 0x80, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, D(0), {0xF0, 0}, D(0), {0xF7, 2, 0x41, 0x42},
                        D(0), {0xF7, 0}, D(0), kEndOfTrack}))
           .Build()});
  // A sysex of 128 bytes: the long length.
  Bytes longSysex = {0xF0, 0x81, 0x00};
  for (int i = 0; i < 127; ++i) longSysex.push_back(static_cast<uint8_t>(i));
  longSysex.push_back(0xF7);
  files.push_back({"a long system-exclusive message", Smf::Format1(480).Track(Join({D(0), longSysex, D(0), kEndOfTrack})).Build()});
  files.push_back({"format 0: channels merged back",
                   Smf::Format0(480)
                       .Tracks(1)
                       .Track(Join({D(0), MetaText(0x03, "zero"), D(0), {0x91, 60, 100}, D(0),
                                    {0xFF, 0x7F, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, D(0),
                                    {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}, D(0), {0x99, 36, 90}, D(240),
                                    {0x89, 36, 0}, D(0), {0xF0, 3, 1, 2, 0xF7}, D(240), {0x81, 60, 64}, D(0),
                                    {0xFF, 0x06, 0x01, 'm'}, D(100), {0xB1, 7, 90}, D(20), kEndOfTrack}))
                       .Build()});
  files.push_back({"several tracks, later events first, a wrapped end",
                   Smf::Format1(120)
                       .Track(Join({D(300), MetaText(0x06, "late"), D(0), kEndOfTrack}))
                       .Track(Join({D(500), {0x92, 72, 100}, D(100), {0x82, 72, 64}, D(0xFFFFFFF0u), kEndOfTrack}))
                       .Track(Join({D(0), kEndOfTrack}))
                       .Build()});
  return files;
}

TEST(ScoreReader, EveryFamilyOfLinesComesBackUnderEverySwitchSet) {
  for (const auto& [what, file] : Fixtures())
    for (const SwitchSet& set : SwitchSets()) ExpectFixpoint(file, set, what);
}

TEST(ScoreReader, GeneratedSongsComeBack) {
  int classes[4] = {0, 0, 0, 0};
  for (uint32_t seed = 1; seed <= 24; ++seed)
    for (const SwitchSet& set : SwitchSets())
      ExpectFixpoint(GenerateSong(seed), set, "seed " + std::to_string(seed), classes);
  std::printf("generated songs, of %d conversions: %d strike a sounding key, %d end a note after one began at its tick, "
              "%d end a key that does not sound\n", 24 * 9, classes[1], classes[2], classes[3]);
}

// The events of a file as a sequencer plays them, read by the chunks'
// lengths (not by the converter's tag search), by lane (a track; in format
// 0, a channel, the meta and system-exclusive events in lane 0) and tick:
// notes with both ends and velocities, controllers, programs, pressures,
// bends, meta events (tempo by its value), system-exclusive messages (but
// for their last two bytes, which are a checksum and the end where the
// score names them). The leading meta events of the first track, which the
// score keeps as its song directives, count by their last value of each
// kind, a default value as none. Running status and the order of events at
// one tick are left out: the events are sorted.
std::vector<std::string> Events(const Bytes& f) {
  std::vector<std::string> events;
  if (f.size() < 14) return events;
  const int format = f[8] << 8 | f[9];
  auto u32 = [&](std::size_t at) {
    return uint32_t{f[at]} << 24 | uint32_t{f[at + 1]} << 16 | uint32_t{f[at + 2]} << 8 | f[at + 3];
  };
  std::size_t p = 8 + u32(4);
  int track = 0;
  char text[64];
  while (p + 8 <= f.size()) {
    const bool isTrack = std::equal(f.begin() + static_cast<long>(p), f.begin() + static_cast<long>(p) + 4, "MTrk");
    std::size_t q = p + 8;
    const std::size_t end = std::min(f.size(), q + u32(p + 4));
    p = end;
    if (!isTrack) continue;
    ++track;
    uint32_t tick = 0;
    uint8_t status = 0;
    bool leading = track == 1;
    std::map<std::string, std::string> song;
    std::map<int, std::vector<std::pair<uint32_t, int>>> sounding;  // lane * 128 + key: (tick, velocity)
    auto vlq = [&] { return ReadVlq(f, q, end); };
    auto hex = [&](std::size_t from, std::size_t to) {
      std::string h;
      for (std::size_t i = from; i < to && i < end; ++i) {
        std::snprintf(text, sizeof text, "%02X", f[i]);
        h += text;
      }
      return h;
    };
    auto add = [&](int lane, const std::string& what) {
      std::snprintf(text, sizeof text, "%d %u ", lane, tick);
      events.push_back(text + what);
    };
    while (q < end) {
      const uint32_t delta = vlq();
      tick += delta;
      if (q >= end) break;
      const uint8_t b = f[q];
      if (delta != 0 || b != 0xFF) leading = false;
      if (b == 0xFF) {
        const uint8_t type = f[q + 1];
        q += 2;
        const uint32_t n = vlq();
        const std::size_t data = q;
        q += n;
        if (type == 0x2F) break;
        std::string value = hex(data, q);
        if (type == 0x01 || (leading && type >= 0x02 && type <= 0x04)) {
          std::size_t nul = data;
          while (nul < q && f[nul] != 0) ++nul;
          value = hex(data, nul);
        }
        if (type == 0x51) {
          uint32_t t = 0;
          for (std::size_t i = data; i < q; ++i) t = t * 256 + f[i];
          value = std::to_string(t);
        }
        if (leading) {
          static const char* const kTags[] = {"PROGRAMMER:", "MEMO:", "INFO:"};
          std::string kind = std::to_string(type);
          if (type == 0x01) {
            kind.clear();
            for (const char* tag : kTags) {
              const std::size_t n2 = std::strlen(tag);
              if (kind.empty() && q - data >= n2 && std::equal(tag, tag + n2, f.begin() + static_cast<long>(data)))
                kind = tag, value = value.substr(2 * n2);
            }
          }
          const bool counted = !kind.empty() && (type <= 0x04 || type == 0x51 || type == 0x58 || type == 0x59);
          if (counted) {
            song[kind] = value;
            continue;
          }
        }
        const int lane = format == 0 ? 0 : track;
        add(lane, "M" + std::to_string(type) + " " + value);
      } else if (b == 0xF0 || b == 0xF7) {
        ++q;
        const uint32_t n = vlq();
        const std::size_t data = q;
        q += n;
        add(format == 0 ? 0 : track, std::string(b == 0xF0 ? "X " : "Y ") + hex(data, n > 2 ? q - 2 : q));
      } else {
        if (b & 0x80) {
          status = b;
          ++q;
        }
        const int kind = status & 0xF0, ch = status & 0x0F;
        const int size = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
        if (q + static_cast<std::size_t>(size) > end) break;
        const uint8_t d1 = f[q], d2 = size == 2 ? f[q + 1] : 0;
        q += static_cast<std::size_t>(size);
        const int lane = format == 0 ? ch + 1 : track;
        if (kind == 0x90 && d2 != 0) {
          sounding[lane * 128 + (d1 & 0x7F)].push_back({tick, d2 | ch << 8});
        } else if (kind == 0x80 || kind == 0x90) {
          auto& held = sounding[lane * 128 + (d1 & 0x7F)];
          if (held.empty()) {
            add(lane, "O " + std::to_string(d1) + " " + std::to_string(kind == 0x80 ? d2 : 0));
            continue;
          }
          const auto [on, v] = held.front();
          held.erase(held.begin());
          // A note of no length shows no on velocity in the score.
          std::snprintf(text, sizeof text, "%d %u N %d %d %u %d %d", lane, on, v >> 8, d1, tick,
                        on == tick ? 0 : v & 0xFF, kind == 0x80 ? d2 : 0);
          events.push_back(text);
        } else if (kind == 0xB0) {
          add(lane, "C " + std::to_string(ch) + " " + std::to_string(d1) + " " +
                        std::to_string(d1 == 120 || d1 == 121 ? 0 : d2));
        } else {
          add(lane, std::to_string(kind) + " " + std::to_string(ch) + " " + std::to_string(d1) + " " +
                        std::to_string(size == 2 ? d2 : 0));
        }
      }
    }
    for (const auto& [slot, held] : sounding)
      for (const auto& [on, v] : held) {
        std::snprintf(text, sizeof text, "%d %u N %d %d - %d", slot / 128, on, v >> 8, slot % 128, v & 0xFF);
        events.push_back(text);
      }
    static const std::map<std::string, std::string> kDefaults = {
        {"81", "500000"}, {"88", "04023008"}, {"89", "0000"}, {"2", ""}, {"3", ""}, {"4", ""},
        {"PROGRAMMER:", ""}, {"MEMO:", ""}};
    for (const auto& [kind, value] : song) {
      const auto d = kDefaults.find(kind);
      if (d == kDefaults.end() || d->second != value) events.push_back("H " + kind + " " + value);
    }
  }
  std::sort(events.begin(), events.end());
  return events;
}

// The first event in one list and not the other, or "".
std::string EventDifference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::string> onlyA, onlyB;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyA));
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyB));
  if (onlyA.empty() && onlyB.empty()) return "";
  return "[" + (onlyA.empty() ? std::string("-") : onlyA[0]) + "] came back as [" +
         (onlyB.empty() ? std::string("-") : onlyB[0]) + "] (" + std::to_string(onlyA.size()) + " events differ)";
}

Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file `midi` that the score of `file` compiled to holds its events.
void ExpectEvents(const Bytes& file, const std::string& what, int* classes) {
  const Conversion first = Convert(file);
  ASSERT_EQ(0, first.status) << what;
  std::string midi;
  ASSERT_TRUE(Compile(first.output, midi).ok()) << what;
  const std::string difference = EventDifference(Events(file), Events(AsBytes(midi)));
  if (difference.empty()) return;
  const Class c = ClassOf(file);
  if (c != Class::kNone) {
    ++classes[static_cast<int>(c)];
    static const char* const kNames[] = {"", "a key struck again", "a note-off after a note-on", "a lone note-off"};
    std::printf("  events of %s (%s): %s\n", what.c_str(), kNames[static_cast<int>(c)], difference.c_str());
    return;
  }
  ADD_FAILURE() << what << ": " << difference;
}

TEST(ScoreReader, GeneratedSongsKeepTheirEvents) {
  int classes[4] = {0, 0, 0, 0};
  for (uint32_t seed = 1; seed <= 24; ++seed) ExpectEvents(GenerateSong(seed), "seed " + std::to_string(seed), classes);
  std::printf("generated songs, of 24 files' events: %d strike a sounding key, %d end a note after one began, %d end a "
              "key that does not sound\n", classes[1], classes[2], classes[3]);
}

// The tally of a folder's files: each file under each switch set.
struct Tally {
  int files = 0;
  int conversions = 0;
  int cameBack = 0;
  int notWhole = 0;  // the conversion ended in a diagnostic: the score ends within a track
  int refused = 0;   // the score holds a number past its range (a data byte of 128 or more)
  int fixpoint[4] = {0, 0, 0, 0};
  int events[4] = {0, 0, 0, 0};
  int eventsKept = 0;
  int eventsOther = 0;  // files whose chunks, read by their lengths, hold other events than the converter reads
  bool strictEvents = true;
};

// The score of `file` under `set` against the score of the file it compiles
// to, into `tally`; a difference outside the classes fails the test.
void Tell(const Bytes& file, const SwitchSet& set, const std::string& what, Tally& tally) {
  ++tally.conversions;
  const Conversion first = Convert(file, set.setup);
  if (first.status != 0) {
    ++tally.notWhole;  // (its score is not one, or, ended after its last track, is another file's)
    return;
  }
  std::string midi;
  const zelk::ScoreResult compiled = Compile(first.output, midi);
  if (!compiled.ok()) {
    ++tally.refused;
    EXPECT_NE(std::string::npos, first.output.find_first_of("0123456789")) << what;
    return;
  }
  const Conversion again = Convert(AsBytes(midi), set.setup);
  if (again.output == first.output) {
    ++tally.cameBack;
    return;
  }
  const Class c = ClassOf(file);
  if (c == Class::kNone) {
    ADD_FAILURE() << what << " [" << set.name << "]: " << FirstDifference(first.output, again.output);
    return;
  }
  ++tally.fixpoint[static_cast<int>(c)];
}

void TellEvents(const Bytes& file, const std::string& what, Tally& tally) {
  const Conversion first = Convert(file);
  std::string midi;
  if (first.status != 0 || !Compile(first.output, midi).ok()) return;
  const std::string difference = EventDifference(Events(file), Events(AsBytes(midi)));
  if (difference.empty()) {
    ++tally.eventsKept;
    return;
  }
  const Class c = ClassOf(file);
  if (c == Class::kNone) {
    ++tally.eventsOther;
    if (tally.strictEvents) ADD_FAILURE() << what << ": " << difference;
    else std::printf("  events of %s: %s\n", what.c_str(), difference.c_str());
    return;
  }
  ++tally.events[static_cast<int>(c)];
}

// Every .mid file of `folder` (not below it), told.
Tally TellFolder(const std::filesystem::path& folder, bool strictEvents) {
  Tally tally;
  tally.strictEvents = strictEvents;
  std::vector<std::filesystem::path> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".mid") names.push_back(entry.path());
  std::sort(names.begin(), names.end());
  for (const auto& path : names) {
    ++tally.files;
    const Bytes file = ReadBytes(path);
    const std::string name = path.filename().string();
    for (const SwitchSet& set : SwitchSets()) Tell(file, set, name, tally);
    TellEvents(file, name, tally);
  }
  std::printf("%s: %d files, %d conversions: %d came back; %d ended in a diagnostic (no whole score), %d refused (a "
              "number past its range); did not come back: %d strike a sounding key, %d end a note after one began at "
              "its tick, %d end a key that does not sound. Events: %d files kept them; differ: %d, %d and %d, and %d other\n",
              folder.string().c_str(), tally.files, tally.conversions, tally.cameBack, tally.notWhole, tally.refused,
              tally.fixpoint[1], tally.fixpoint[2], tally.fixpoint[3], tally.eventsKept, tally.events[1],
              tally.events[2], tally.events[3], tally.eventsOther);
  return tally;
}

// Every real file of the corpus: the score under every switch set comes
// back, and the file keeps its events, but for the classes counted.
TEST(ScoreReader, TheCorpusComesBack) {
  const std::filesystem::path corpus = ZELK_CORPUS_DIR;
  if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no MIDI corpus at " << corpus;
  const Tally tally = TellFolder(corpus, true);
  if (tally.files == 0) GTEST_SKIP() << "no .mid file in " << corpus;
  EXPECT_EQ(0, tally.notWhole + tally.refused);
}

// The same over a folder of one's own (ZELK_FIXPOINT_DIR), such as the files
// of scripts/compare_files.sh: whole and cut files, edge cases, generated
// songs. Without one, over a folder of generated songs written here, so that
// the walk of a folder is run in every test run.
TEST(ScoreReader, TheFilesOfAFolderComeBack) {
  if (const char* folder = std::getenv("ZELK_FIXPOINT_DIR")) {
    // (Events read by the chunks' lengths differ from the converter's in the
    // edge files whose lengths are wrong on purpose: told, not failed.)
    TellFolder(folder, false);
    return;
  }
  binary::ScratchDir scratch;
  constexpr int kSongs = 4;
  for (int seed = 1; seed <= kSongs; ++seed) {
    const Bytes song = GenerateSong(static_cast<uint32_t>(seed));
    binary::WriteFile(scratch.path() / ("song" + std::to_string(seed) + ".mid"), std::string(song.begin(), song.end()));
  }
  const Tally tally = TellFolder(scratch.path(), false);
  EXPECT_EQ(kSongs, tally.files);
  EXPECT_EQ(0, tally.notWhole + tally.refused);
}

TEST(ScoreReader, TheTraceIsReadPast) {
  const Bytes file = Fixtures()[0].second;
  const Conversion traced = Convert(file, [](zelk::Options& o) { o.trace = true; });
  const Conversion plain = Convert(file);
  std::string midi;
  ASSERT_TRUE(Compile(traced.output, midi).ok());
  EXPECT_EQ(plain.output, Convert(AsBytes(midi)).output);
}

const char kHeader[] =
    ";\tConverted by ZELK\r\n;\tNumber of track : 1\r\n\r\n#FORMAT\t\t1\r\n#DIVISION\t480\r\n"
    "#INCLUDE\t<SMFSTD.SMI>\r\n;#TEMPO\t\t120\r\n#TEMPO-M\t500000\r\n#BEAT\t\t4/4,48,8\r\n#KEY\t\t+0,0\t; C  Major\r\n"
    "#MUSIC-NAME\t\"\"\r\n#COPYRIGHT\t\"\"\r\n#PROGRAMMER\t\"\"\r\n#INSTRUMENT\t\"\"\r\n#MEMO\t\t\"\"\r\n\r\n\r\n"
    "1\t@%0 @Q0 Q0 L0,0 L*0 L!0 O3 U64 @[3 @]3 @<+1 @>-1\r\n1\t\t\t\t; Meas   1\r\n";  // lines 1 to 19

TEST(ScoreReader, HandEditsCompileToWhatTheySay) {
  // Another velocity, a note moved, a comment, a line deleted.
  const std::string score = std::string(kHeader) +
                            "1\t@Z  1\r\n"
                            "; a comment of my own\r\n"
                            "1\to4c  ( 99)480,240\t; louder\r\n"
                            "1\tR240\r\n"
                            "1\to4e  (100, 30)480,480\r\n"
                            "1\t@E\r\n";
  std::string midi;
  ASSERT_TRUE(Compile(score, midi).ok());
  // The rest after the note is the note's step again, as the program writes it.
  EXPECT_EQ((LineList{"1\t@Z  1", "1\to4c  ( 99)720,240", "1\to4e  (100, 30)480,480", "1\t@E"}),
            TrackLines(Convert(AsBytes(midi)).output, 1));
}

TEST(ScoreReader, NotesWrittenAtTheEndKeepGatesPastIt) {
  // Their note-offs come after the end's tick, and the end of track goes
  // round 2^32 back to it; the file's score is the score again. (The gates
  // refused past the end are in the table below.)
  const LineList lines = {"1\t@Z  1", "1\to2c  ( 64)3,9", "1\to2e  ( 90,  0)0,12", "1\to2g  ( 80)3,5", "1\t@E"};
  std::string score = kHeader;
  for (const std::string& line : lines) score += line + "\r\n";
  std::string midi;
  ASSERT_TRUE(Compile(score, midi).ok());
  EXPECT_EQ(lines, TrackLines(Convert(AsBytes(midi)).output, 1));
}

TEST(ScoreReader, EveryBadScoreSaysWhereAndWhat) {
  struct Case {
    std::string body;  // the lines after the track header (line 20 on)
    uint64_t line, column;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"1\to4c  (200)480,480\r\n1\t@E\r\n", 20, 9, "a velocity from 0 to 127 was expected"},
      {"1\to4c  (100,128)480,480\r\n1\t@E\r\n", 20, 13, "a velocity from 0 to 127 was expected"},
      {"1\to10c  (100)480,480\r\n1\t@E\r\n", 20, 4, "an octave from -1 to 9 was expected"},
      {"1\to9a  (100)480,480\r\n1\t@E\r\n", 20, 3, "a key from o-1c to o9g was expected"},
      {"1\to4h  (100)480,480\r\n1\t@E\r\n", 20, 5, "a pitch name from a to g was expected"},
      {"1\t!  128(100)480,480\r\n1\t@E\r\n", 20, 6, "a key from 0 to 127 was expected"},
      {"1\to4c  (100)2147483648,0\r\n1\t@E\r\n", 20, 13, "a step from 0 to 2147483647 ticks was expected"},
      {"1\tR2147483647\r\n1\tR1\r\n1\t@E\r\n", 21, 3,
       "a number of ticks that keeps the track within 2147483647 was expected"},
      {"1\to4c  (100)480\r\n1\t@E\r\n", 20, 16, "',' and a gate time were expected"},
      {"1\tV128\r\n1\t@E\r\n", 20, 4, "a value from 0 to 127 was expected"},
      {"1\t@B 8192\r\n1\t@E\r\n", 20, 6, "a pitch bend from -8192 to 8191 was expected"},
      {"1\t@Z 17\r\n1\t@E\r\n", 20, 6, "a channel from 1 to 16 was expected"},
      {"1\t@G  3,  9 x\r\n1\t@E\r\n", 20, 13, "the end of the line or a comment after \";\" was expected"},
      {"1\t${VOLUME:100\r\n1\t@E\r\n", 20, 15, "'}' was expected"},
      {"1\t${LOUDNESS:100}\r\n1\t@E\r\n", 20, 5, "the name of a command of the score was expected"},
      {"1\t@{MARKER:\"open}\r\n1\t@E\r\n", 20, 18, "a closing '\"' was expected"},
      {"1\t@{REM:\"a\\qb\"}\r\n1\t@E\r\n", 20, 11, "an escape \\n, \\r, \\\", \\\\ or \\$XX was expected"},
      {"1\t@{OUTPUT:$FF,$7F,$03,$00}\r\n1\t@E\r\n", 20, 12, "as many data bytes as the length says were expected"},
      {"1\tX $F0,$4G\r\n1\t@E\r\n", 20, 9, "a byte such as $7F was expected"},
      {"1\tplay\r\n1\t@E\r\n", 20, 3, "a note, a rest or a command of the score was expected"},
      {"2\tV100\r\n1\t@E\r\n", 20, 1, "the number of the track being read was expected"},
      {"1\tV100\r\n", 21, 1, "the end of the track, @E, was expected"},
      // A note-off past the track's end that its file's score could not give
      // back: one without a note-on, and one of a note that a command after
      // its note-on wrote as held.
      {"1\to2c(0)3,9\r\n1\t@E\r\n", 20, 11, "a gate that ends by the track's end, @E, was expected"},
      {"1\to4e  ( 76,  0)343,34140\r\n1\t@{MARKER:\"M6\"}\r\n1\tR1743\r\n1\t@E\r\n", 20, 21,
       "a gate that ends by the track's end, @E, was expected"},
      {"1\to4c  (100)240,960\r\n1\tV100\r\n1\tR240\r\n1\t@E\r\n", 20, 17,
       "a gate that ends by the track's end, @E, was expected"},
      {"1\tV100\r\n1\t@E\r\n\r\n\r\n3\t@%0 @Q0 Q0 L0,0 L*0 L!0 O3 U64 @[3 @]3 @<+1 @>-1\r\n", 24, 1,
       "the number of the next track was expected"},
      {"1\tV100\r\n1\t@E\r\nrest\r\n", 22, 1,
       "a track, beginning with its number, a tab and @%0 @Q0 ..., was expected"},
  };
  for (const Case& c : cases) {
    std::string midi = "kept";
    const zelk::ScoreResult result = Compile(kHeader + c.body, midi);
    EXPECT_EQ(zelk::Failure::kBadScore, result.failure) << c.body;
    EXPECT_EQ(c.line, result.line) << c.body;
    EXPECT_EQ(c.column, result.column) << c.body;
    EXPECT_EQ("zelk: song.zlk:" + std::to_string(c.line) + ":" + std::to_string(c.column) + ": " + c.expected + "\n",
              zelk::FormatDiagnostic(result, "zelk"))
        << c.body;
    EXPECT_EQ("kept", midi) << "nothing is written for a bad score";
  }
}

TEST(ScoreReader, AHeaderOfNoFormIsRefused) {
  std::string midi;
  const zelk::ScoreResult result = Compile("#DIVISION\t480\r\n#SPEED\t3\r\n", midi);
  EXPECT_EQ(zelk::Failure::kBadScore, result.failure);
  EXPECT_EQ(2u, result.line);
  EXPECT_EQ(1u, result.column);
}

// A score read in pieces, as the command line reads a file, from pieces of
// one byte to many lines, gives the file or the fault that the whole text
// gives: the scores of the fixtures under every switch set and the trace,
// each cut in the middle and broken at one line, and the bad scores above.
class PieceInput final : public zelk::detail::ScoreInput {
 public:
  PieceInput(const std::string& text, std::size_t piece) : text_(text), piece_(piece) {}
  std::size_t Read(char* into, std::size_t most) override {
    const std::size_t n = std::min({most, piece_, text_.size() - at_});
    std::copy_n(text_.data() + at_, n, into);
    at_ += n;
    return n;
  }

 private:
  const std::string& text_;
  std::size_t piece_;
  std::size_t at_ = 0;
};

std::string Compiled(zelk::detail::ScoreCompiler& compiler, bool ok, const zelk::detail::ScoreFault& fault) {
  if (!ok) return std::to_string(fault.line) + ":" + std::to_string(fault.column) + ": " + fault.expected;
  std::string file;
  EXPECT_TRUE(compiler.WriteFile([&](std::string_view piece) {
    EXPECT_LE(piece.size(), zelk::detail::kScorePiece);
    file.append(piece);
    return true;
  }));
  EXPECT_EQ(compiler.FileSize(), file.size());
  return file;
}

TEST(ScoreReader, AScoreReadInPiecesCompilesAsTheWholeText) {
  std::vector<std::string> scores;
  std::vector<SwitchSet> sets = SwitchSets();
  sets.push_back({"-$", [](zelk::Options& o) { o.trace = true; }});
  for (const auto& [what, file] : Fixtures()) {
    for (const SwitchSet& set : sets) {
      const std::string score = Convert(file, set.setup).output;
      scores.push_back(score);
      scores.push_back(score.substr(0, score.size() / 2));
      std::string broken = score;
      const std::size_t line = broken.find("\n1\t");
      if (line != std::string::npos) broken.insert(line + 3, "x");
      scores.push_back(broken);
    }
  }
  // A song's texts of many lines, longer than a piece.
  scores.push_back(std::string(";\tNumber of track : 1\r\n#MUSIC-NAME\t\"") + std::string(300000, 'a') + "\r\nb\"\r\n#MEMO\t\t\"m\"\r\n;\t\tinfo\r\n" +
                   std::string(300000, 'i') + "\r\n\r\n1\t@%0 @Q0 Q0 L0,0 L*0 L!0 O3 U64 @[3 @]3 @<+1 @>-1\r\n1\tR480\r\n1\t@E\r\n");
  scores.push_back(std::string(kHeader) + "1\to4c  (100)480,480\r\n1\t@E");
  scores.push_back(std::string(kHeader) + "1\to4c  (200)480,480\r\n1\t@E\r\n");
  scores.push_back("");
  for (const std::string& score : scores) {
    zelk::detail::ScoreCompiler whole;
    zelk::detail::ScoreFault wholeFault;
    const bool wholeOk = whole.Compile(score, wholeFault);
    const std::string expected = Compiled(whole, wholeOk, wholeFault);
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{23}, std::size_t{4096},
                              zelk::detail::kScorePiece}) {
      PieceInput input(score, piece);
      zelk::detail::ScoreCompiler compiler;
      zelk::detail::ScoreFault fault;
      const bool ok = compiler.Compile(input, fault);
      EXPECT_EQ(wholeOk, ok) << piece << " " << score.substr(0, 200);
      EXPECT_EQ(expected, Compiled(compiler, ok, fault)) << piece << " " << score.substr(0, 200);
    }
  }
}

// The library's call over a score read in pieces: the same file as from the
// whole text, its size told before the first piece (and the call stopped
// there when refused), a bad score's fault with nothing told.
TEST(ScoreReader, TheLibraryReadsAScoreInPieces) {
  zelk::Options options;
  options.inputName = "song.zlk";
  const std::string score = Convert(Fixtures()[1].second).output;
  std::string whole;
  ASSERT_TRUE(Compile(score, whole).ok());
  auto source = [](const std::string& text, std::size_t& at) {
    return [&text, &at](char* buffer, std::size_t size) {
      const std::size_t n = std::min({size, std::size_t{5}, text.size() - at});
      std::copy_n(text.data() + at, n, buffer);
      at += n;
      return n;
    };
  };
  std::size_t at = 0;
  std::string file;
  uint64_t told = 0;
  zelk::ScoreResult result = zelk::ToMidi(
      source(score, at), options,
      [&](std::string_view piece) {
        EXPECT_EQ(told, whole.size()) << "the size comes first";
        file.append(piece);
        return true;
      },
      [&](uint64_t size) {
        told = size;
        return true;
      });
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(whole, file);
  EXPECT_EQ(whole.size(), result.bytesWritten);

  at = 0;
  file.clear();
  result = zelk::ToMidi(
      source(score, at), options, [&](std::string_view piece) { return file.append(piece), true; },
      [](uint64_t) { return false; });
  EXPECT_EQ(zelk::Failure::kSinkStopped, result.failure);
  EXPECT_EQ("", file);

  const std::string bad = std::string(kHeader) + "1\to4c  (200)480,480\r\n1\t@E\r\n";
  at = 0;
  bool asked = false;
  result = zelk::ToMidi(
      source(bad, at), options, [&](std::string_view piece) { return file.append(piece), true; },
      [&](uint64_t) { return asked = true; });
  EXPECT_EQ(zelk::Failure::kBadScore, result.failure);
  EXPECT_EQ("zelk: song.zlk:20:9: a velocity from 0 to 127 was expected\n", zelk::FormatDiagnostic(result, "zelk"));
  EXPECT_FALSE(asked);
  EXPECT_EQ("", file);
}

TEST(ScoreReader, AScoreCutAtAnyLineIsRefusedOrWhole) {
  // Cut after every line: before the last track's end, a track that never
  // ends; after it, a whole score that compiles.
  const Conversion first = Convert(Fixtures()[1].second);
  const std::string& score = first.output;
  std::size_t cuts = 0;
  for (std::size_t at = score.find('\n'); at != std::string::npos; at = score.find('\n', at + 1)) {
    const std::string part = score.substr(0, at + 1);
    std::string midi;
    const zelk::ScoreResult result = Compile(part, midi);
    const bool whole = part.find("\t@E\r\n") != std::string::npos;
    if (whole) {
      EXPECT_TRUE(result.ok()) << part;
    } else if (part.find("@%0") != std::string::npos) {
      EXPECT_EQ(zelk::Failure::kBadScore, result.failure) << part;
      EXPECT_EQ("the end of the track, @E, was expected", std::string(zelk::FormatDiagnostic(result, "zelk")).substr(
                                                              zelk::FormatDiagnostic(result, "zelk").rfind(": ") + 2,
                                                              38));
      ++cuts;
    }
  }
  EXPECT_GT(cuts, 5u);
}

}  // namespace
