// The format 0 event index against the byte-by-byte passes: on generated
// format 0 files of every event kind (running status across meta and
// system-exclusive events, counted lengths, meta events of unusual length,
// undefined statuses, bytes after the end of the track) and on such files cut
// short at every byte, both ways give the same score, the same partial score
// and the same exit status, under every switch that changes the score.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "support/test.h"

namespace {

struct Generator {
  std::mt19937 random;
  bool barLines = true;  // false: times may run past 2^31, as no bar line is counted
  explicit Generator(unsigned seed) : random(seed) {}

  int Below(int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); }
  bool Chance(int percent) { return Below(100) < percent; }

  Bytes Delta() {
    int roll = Below(100);
    if (roll < 40) return D(0);
    if (roll < 80) return D(static_cast<uint32_t>(Below(128)));
    if (roll < 97 || barLines) return D(static_cast<uint32_t>(128 + Below(2000)));
    return D(0x0FFFFFFFu - static_cast<uint32_t>(Below(1000)));  // times that wrap
  }

  // A counted length as the file writes it: one byte, or now and then a
  // variable-length quantity that says the same, or rarely one of 2^31 or
  // more, which counts as no bytes at all (what follows is read as events).
  Bytes Length(int n) {
    if (Chance(2)) return {0x88, 0x80, 0x80, 0x80, 0x00};
    return Chance(15) ? Bytes{0x80, static_cast<uint8_t>(n)} : Bytes{static_cast<uint8_t>(n)};
  }

  Bytes Data(int n) {
    Bytes data;
    for (int i = 0; i < n; ++i) data.push_back(static_cast<uint8_t>(Below(128)));
    return data;
  }

  Bytes Meta() {
    static const uint8_t kTypes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x00, 0x54, 0x7F, 0x51, 0x58, 0x59, 0x21};
    uint8_t type = kTypes[Below(sizeof kTypes)];
    int n = Below(6);
    if (type == 0x51) n = 3;
    if (type == 0x58) n = Chance(80) ? 4 : 5;  // an unusual length now and then
    if (type == 0x59) n = Chance(80) ? 2 : 3;
    if (type == 0x21) n = Chance(80) ? 1 : 3;
    Bytes body = Data(n);
    if (type == 0x01 && Chance(30)) body = AsBytes("MEMO:x");
    if (type == 0x58 && n >= 2) body[1] = static_cast<uint8_t>(Below(5));
    return Join({{0xFF, type}, Length(static_cast<int>(body.size())), body});
  }

  Bytes Channel(uint8_t& status) {
    int channel = Below(4) == 0 ? Below(16) : Below(3);  // a few busy channels
    static const uint8_t kKinds[] = {0x80, 0x90, 0x90, 0x90, 0xA0, 0xB0, 0xB0, 0xC0, 0xD0, 0xE0};
    uint8_t next = static_cast<uint8_t>(kKinds[Below(sizeof kKinds)] | channel);
    bool running = status != 0 && Chance(40);
    if (running) next = status;
    status = next;
    uint8_t kind = next & 0xF0;
    Bytes data = Data(kind == 0xC0 || kind == 0xD0 ? 1 : 2);
    if (kind == 0x90 && Chance(30)) data[1] = 0;  // note-on as note-off
    if (running) return data;
    return Join({{next}, data});
  }

  Bytes Track() {
    Bytes events;
    // The song block's events at tick 0 come first now and then.
    if (Chance(50)) events = Join({events, D(0), {0xFF, 0x58, 4, 3, 2, 24, 8}, D(0), {0xFF, 0x03, 1, 'T'}});
    // Now and then a data byte before any status byte: undefined, in pass 0.
    if (Chance(5)) events = Join({events, D(0), {60, 100}});
    uint8_t status = 0;
    int count = 10 + Below(60);
    for (int i = 0; i < count; ++i) {
      int roll = Below(100);
      Bytes event;
      if (roll < 75) {
        event = Channel(status);
      } else if (roll < 90) {
        event = Meta();
      } else if (roll < 99 || !Chance(20)) {
        Bytes body = Join({Data(Below(5)), {0xF7}});
        event = Join({{Chance(70) ? uint8_t{0xF0} : uint8_t{0xF7}}, Length(static_cast<int>(body.size())), body});
      } else {
        event = {0xF4};  // undefined: the run ends in pass 0 (in one song of ten or so)
      }
      events = Join({events, i == 0 ? D(0) : Delta(), event});
    }
    events = Join({events, Delta(), kEndOfTrack});
    if (Chance(30)) events = Join({events, Data(3)});  // stray bytes after the end
    return events;
  }
};

ContextRun ConvertWith(const Bytes& file, bool stepping, const Setup& switches) {
  return ConvertInContext(file, switches, stepping);
}

TEST(Format0Index, StepsAsTheBytewisePassesRead) {
  Generator generate(12);
  uint64_t steps = 0;
  for (int song = 0; song < 300; ++song) {
    // A division with its top bit set counts no bar lines.
    generate.barLines = song % 3 != 0;
    Bytes file = Smf::Format0(generate.barLines ? 480 : 0xE728).Track(generate.Track()).Build();
    for (const auto& switches : kScoreSwitchSets) {
      ContextRun bytewise = ConvertWith(file, false, switches);
      ContextRun stepping = ConvertWith(file, true, switches);
      steps += stepping.format0Steps;
      ASSERT_EQ(bytewise.status, stepping.status) << song;
      ASSERT_EQ(bytewise.output, stepping.output) << song;
    }
  }
  EXPECT_GT(steps, 10000u);  // the index served the passes, and often
}

TEST(Format0Index, CutFilesEndAsTheBytewisePassesEnd) {
  Generator generate(34);
  for (int song = 0; song < 12; ++song) {
    Bytes file = Smf::Format0(480).Track(generate.Track()).Build();
    for (std::size_t keep = 0; keep < file.size(); ++keep) {
      Bytes cut(file.begin(), file.begin() + static_cast<long>(keep));
      Conversion bytewise = ConvertWith(cut, false, kScoreSwitchSets[0]);
      Conversion stepping = ConvertWith(cut, true, kScoreSwitchSets[0]);
      ASSERT_EQ(bytewise.status, stepping.status) << song << " cut at " << keep;
      ASSERT_EQ(bytewise.output, stepping.output) << song << " cut at " << keep;
    }
  }
}

// The index begins where the passes do; a pass that begins with another
// running status, or a pass 0 that reads a meta event by its type rather
// than its length, reads every byte.
TEST(Format0Index, ServesOnlyPassesThatReadAsTheScanDid) {
  const Bytes channels = Join({D(0), {0x90, 60, 100}, D(0), {0x91, 62, 100}, D(96), {0x80, 60, 64}, D(0),
                               {0x81, 62, 64}, D(0), kEndOfTrack});
  EXPECT_GT(ConvertInContext(Smf::Format0(480).Track(channels).Build()).format0Steps, 0u);
  // A port event of length 3: pass 0 reads one byte of it and the next two
  // as a delta time and an event; its score is kept as it was.
  const Bytes oddPort = Join({D(0), {0xFF, 0x21, 3, 0, 0x00, 0xC0}, D(0), {0x90, 60, 100}, D(96), {0x80, 60, 64},
                              D(0), kEndOfTrack});
  EXPECT_EQ(ConvertWith(Smf::Format0(480).Track(oddPort).Build(), false, kScoreSwitchSets[0]).output,
            Convert(Smf::Format0(480).Track(oddPort)).output);
}

}  // namespace

namespace {

bool AppendScore(void* score, const char* bytes, std::size_t count) {
  static_cast<std::string*>(score)->append(bytes, count);
  return true;
}

}  // namespace

// The stop is asked at least once for every kAskEvery bytes a pass reads,
// also in the passes that write nothing: each pass of a silent channel reads
// the whole track when the index is off (as for a track too large for it),
// and the scan that makes the index reads it before pass 0 writes a line.
// Asking changes no byte of the score.
TEST(Format0Index, TheStopIsAskedWhereNothingIsWritten) {
  const Bytes file = SilentMiddleChannels(std::size_t{1} << 20);
  const std::string whole = Convert(file).output;
  for (bool stepping : {false, true}) {
    SCOPED_TRACE(stepping ? "with the index" : "every byte read");
    struct Ask {
      int pass;
      std::size_t offset;
    };
    std::vector<Ask> asks;
    ConversionContext* running = nullptr;
    const zelk::StopAsked stop = [&] {
      asks.push_back({running->file.passIndex, running->ReadOffset()});
      return false;
    };
    zelk::Options options;
    options.inputName = "silent.mid";
    ConversionOptions conversion = ConversionOptionsOf(file, options);
    conversion.format0Stepping = stepping ? 1 : 0;
    conversion.stop = &stop;
    std::string score;
    auto context = std::make_unique<ConversionContext>(conversion, AppendScore, &score);
    running = context.get();
    context->Run();
    ASSERT_TRUE(context->result.ok());
    EXPECT_EQ(score, whole);

    const std::size_t trackStart = 14 + 8;  // the header chunk, then the track's tag and length
    if (stepping) {
      // The scan asks while the reader stands at the first event.
      std::size_t scanAsks = 0;
      for (const Ask& ask : asks) scanAsks += ask.pass == 0 && ask.offset == trackStart + 1 ? 1 : 0;
      EXPECT_GE(scanAsks, (file.size() - trackStart) / kAskEvery);
      continue;
    }
    for (int pass = 2; pass <= 15; ++pass) {
      SCOPED_TRACE(pass);
      std::size_t last = trackStart;
      std::size_t count = 0;
      for (const Ask& ask : asks) {
        if (ask.pass != pass) continue;
        EXPECT_GT(ask.offset, last);
        EXPECT_LE(ask.offset - last, kAskEvery + 8);
        last = ask.offset;
        ++count;
      }
      EXPECT_LE(file.size() - last, kAskEvery + 8);
      EXPECT_GE(count, (file.size() - trackStart) / kAskEvery);
    }
  }
}
