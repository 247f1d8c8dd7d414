/*
 * Builds MIDI files in memory, converts them in process and cuts the resulting score into lines
 * that a test can compare. Event bytes are joined from small pieces, gathered as tracks, and
 * turned into one byte vector with its header and chunk lengths. Both conversion paths take their
 * options from the same helper, which may also save the input to a folder; one goes through the
 * library's public call, the other through a context whose state is copied out afterwards. Two
 * generators supply larger inputs.
 */
#include "support/test.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <memory>
#include <random>
#include <string_view>

// Built from the last byte forward: the low seven bits go in first without the top bit, and higher
// groups are put in front with it set. 480 gives 0x83 0x60, and 0 still gives one byte, 0x00.
Bytes Vlq(uint32_t value) {
  Bytes out;
  out.insert(out.begin(), static_cast<uint8_t>(value & 0x7F));
  while ((value >>= 7) != 0) out.insert(out.begin(), static_cast<uint8_t>(0x80 | (value & 0x7F)));
  return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes MetaText(uint8_t type, const std::string& text) {
  return Join({{0xFF, type}, Vlq(static_cast<uint32_t>(text.size())), AsBytes(text)});
}

Smf& Smf::Track(const Bytes& events) {
  tracks.push_back(events);
  return *this;
}

// Header fields are written high byte first, so a division of 480 becomes 0x01 0xE0. An overridden
// track count changes the header alone; the stored tracks are all still written. No end-of-track
// event is added, so the caller's bytes must hold it.
Bytes Smf::Build() const {
  int count = trackCount < 0 ? static_cast<int>(tracks.size()) : trackCount;
  Bytes out = {'M', 'T', 'h', 'd', 0, 0, 0, 6,
               static_cast<uint8_t>(format >> 8), static_cast<uint8_t>(format),
               static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count),
               static_cast<uint8_t>(division >> 8), static_cast<uint8_t>(division)};
  for (const Bytes& t : tracks) {
    uint32_t n = static_cast<uint32_t>(t.size());
    Bytes head = {'M', 'T', 'r', 'k', static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                  static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), t.begin(), t.end());
  }
  return out;
}

namespace {

// With ZELK_SEED_DIR set, every file converted in process is also saved
// there (fuzz/make_seeds.sh collects the fuzz seeds this way).
void SaveSeedIfAsked(const Bytes& file) {
  const char* dir = std::getenv("ZELK_SEED_DIR");
  if (dir == nullptr) return;
  // Numbering starts at 0 in each process and "wb" truncates, so a second process saving to the
  // same folder overwrites the first one's files.
  static int count = 0;
  std::FILE* f = std::fopen((std::string(dir) + "/" + std::to_string(count++)).c_str(), "wb");
  if (f == nullptr) return;
  if (!file.empty()) std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
}

// The setup function runs last, so it can replace the input name as well as the switches.
zelk::Options OptionsFor(const Bytes& file, const Setup& setup) {
  SaveSeedIfAsked(file);
  zelk::Options options;
  options.inputName = "test.mid";
  if (setup) setup(options);
  return options;
}

}  // namespace

Conversion Convert(const Bytes& file, const Setup& setup) {
  zelk::Options options = OptionsFor(file, setup);
  Conversion run;
  run.result = zelk::Convert(file, options, [&run](std::string_view bytes) {
    // Tested before appending, so the stored score never exceeds the limit; a piece that would
    // cross it is refused whole.
    if (run.output.size() + bytes.size() > kScoreLimit) return false;
    run.output.append(bytes);
    return true;
  });
  run.status = run.result.ok() ? 0 : 1;
  return run;
}

#ifndef ZELK_TESTS_PUBLIC_API
ContextRun ConvertInContext(const Bytes& file, const Setup& setup, bool format0Stepping, unsigned passThreads) {
  zelk::Options options = OptionsFor(file, setup);
  ContextRun run;
  // The three fields set below must follow this call, which assigns the whole structure.
  ConversionOptions conversion = ConversionOptionsOf(file, options);
  conversion.format0Stepping = format0Stepping ? 1 : 0;
  conversion.passThreads = passThreads;
  conversion.passThreadsFrom = 0;
  // It captures nothing, so that it can serve as a plain function pointer; the string arrives
  // through the void pointer. Unlike the sink in Convert, it sets no limit on the score's size.
  auto append = [](void* output, const char* bytes, std::size_t count) {
    static_cast<std::string*>(output)->append(bytes, count);
    return true;
  };
  auto context = std::make_unique<ConversionContext>(conversion, append, &run.output);
  context->Run();
  run.result = context->result;
  run.status = run.result.ok() ? 0 : 1;
  run.file = context->file;
  run.pass = context->pass;
  run.format0Steps = context->format0Steps;
  run.passesBeside = context->passesBeside;
  return run;
}
#endif

Conversion Convert(const Smf& smf, const Setup& setup) { return Convert(smf.Build(), setup); }

Bytes SilentMiddleChannels(std::size_t bytes) {
  Bytes track = Join({D(0), {0x90, 60, 100}, D(240), {0x80, 60, 64}});
  // Eight bytes a repeat, after a first note of nine. Asking for 100 gives 105 bytes of notes,
  // before the end-of-track event and the chunk headers; asking for 9 or fewer gives no channel 16
  // note.
  const Bytes note = Join({D(0), {0x9F, 40, 100}, D(10), {0x8F, 40, 64}});
  while (track.size() < bytes) track.insert(track.end(), note.begin(), note.end());
  track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
  return Smf::Format0(480).Track(track).Build();
}

Bytes GenerateSong(uint32_t seed) {
  std::mt19937 rng(seed);
  // Plain modulo on mt19937 gives the same numbers with every standard library, which the standard
  // distributions do not promise. Adding, removing or reordering a draw changes the rest of the
  // song for a given seed. Draws inside braces run left to right, so their order is fixed too.
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  int format = static_cast<int>(pick(2));
  int trackCount = format == 0 ? 1 : 1 + static_cast<int>(pick(4));
  Smf smf(format, 24 * (1 + static_cast<int>(pick(40))));
  for (int t = 0; t < trackCount; ++t) {
    Bytes ev;
    uint8_t running = 0;
    auto status = [&](uint8_t s) {
      // A repeated status byte is left out about three times in four. The draw happens just when
      // the status repeats, and the initial 0 matches no status, so a track's first channel
      // message always carries its own.
      if (s != running || pick(4) == 0) ev.push_back(s);
      running = s;
    };
    if (t == 0 && pick(2))
      ev = Join({D(0), {0xFF, 0x03, 4, 'S', 'o', 'n', 'g'}, D(0), {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}});
    int events = 5 + static_cast<int>(pick(200));
    // Keys now sounding, by channel, for this track alone. Another track may hold the same key,
    // and keys still held after the last event get no release.
    bool held[16][128] = {};
    for (int e = 0; e < events; ++e) {
      // Zero at least a third of the time, so that events fall together and form chords.
      Bytes delta = D(pick(3) == 0 ? 0 : pick(1000));
      ev.insert(ev.end(), delta.begin(), delta.end());
      uint8_t ch = static_cast<uint8_t>(pick(3) * 4);
      uint32_t r = pick(100);
      if (r < 60) {
        uint8_t key = static_cast<uint8_t>(36 + pick(48));
        bool off = held[ch][key];
        held[ch][key] = !off;
        if (off && pick(2)) {
          status(static_cast<uint8_t>(0x80 | ch));
          ev.insert(ev.end(), {key, static_cast<uint8_t>(pick(128))});
        } else {
          status(static_cast<uint8_t>(0x90 | ch));
          // Velocity 0 releases a held key, the other way to write a note off; a new note gets 1
          // to 127, so it cannot be mistaken for a release.
          ev.insert(ev.end(), {key, static_cast<uint8_t>(off ? 0 : 1 + pick(127))});
        }
      } else if (r < 75) {
        status(static_cast<uint8_t>(0xB0 | ch));
        ev.insert(ev.end(), {static_cast<uint8_t>(pick(128)), static_cast<uint8_t>(pick(128))});
      } else if (r < 80) {
        status(static_cast<uint8_t>(0xC0 | ch));
        ev.push_back(static_cast<uint8_t>(pick(128)));
      } else if (r < 85) {
        status(static_cast<uint8_t>(0xE0 | ch));
        ev.insert(ev.end(), {static_cast<uint8_t>(pick(128)), static_cast<uint8_t>(pick(128))});
      } else if (r < 88) {
        status(static_cast<uint8_t>(0xD0 | ch));
        ev.push_back(static_cast<uint8_t>(pick(128)));
      } else if (r < 90) {
        status(static_cast<uint8_t>(0xA0 | ch));
        ev.insert(ev.end(), {static_cast<uint8_t>(pick(128)), static_cast<uint8_t>(pick(128))});
      } else if (r < 94) {
        ev.insert(ev.end(), {0xFF, 0x06, 2, 'M', static_cast<uint8_t>('0' + pick(10))});
      } else if (r < 96) {
        // The fixed low byte keeps the tempo value from ever being zero.
        ev.insert(ev.end(), {0xFF, 0x51, 3, static_cast<uint8_t>(pick(16)), static_cast<uint8_t>(pick(256)), 0x20});
      } else if (r < 98) {
        ev.insert(ev.end(), {0xFF, 0x58, 4, static_cast<uint8_t>(1 + pick(12)), static_cast<uint8_t>(pick(5)), 24, 8});
      } else {
        // The length 5 counts the closing 0xF7.
        ev.insert(ev.end(), {0xF0, 5, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
      }
    }
    Bytes tail = Join({D(pick(2000)), kEndOfTrack});
    ev.insert(ev.end(), tail.begin(), tail.end());
    smf.Track(ev);
  }
  return smf.Build();
}

// A closing CR LF adds no empty line, while two in a row do: "a\r\n\r\nb\r\n" gives "a", "" and
// "b". An unfinished last line is reported and still returned.
LineList Lines(const std::string& output) {
  LineList lines;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "last line has no CR LF: " << output.substr(start);
      lines.push_back(output.substr(start));
      break;
    }
    lines.push_back(output.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

LineList TrackLines(const std::string& output, int n) {
  LineList all = Lines(output);
  std::string prefix = std::to_string(n) + "\t";
  LineList body;
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Matches at the start of the line alone, and the tab in the prefix keeps track 1 from
    // matching track 11. If no line matches, the result is empty and no failure is raised here.
    if (all[i].rfind(prefix + "@%0 ", 0) != 0) continue;
    for (std::size_t j = i + 2; j < all.size() && !all[j].empty(); ++j) body.push_back(all[j]);
    break;
  }
  return body;
}

// The conversion's status is dropped, so a run that ended early shows up just in the lines it
// wrote.
LineList Body(const Bytes& events) { return TrackLines(Convert(Smf::Format1(480).Track(events)).output, 1); }
