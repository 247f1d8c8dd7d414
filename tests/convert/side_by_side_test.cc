// The passes of a file converted side by side (the tracks of format 1 and
// 2, the channel passes of format 0) against the same file converted one
// pass after the other: the same score, byte for byte,
// the same ending, for files whose passes hand on every kind of state, for
// files that end the conversion in a middle track, for generated and real
// files under every switch set, and through the library's own switch with a
// sink that stops the score, also with many such conversions at once.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test.h"

namespace {

// Converts `file` both ways and expects the same; gives the side-by-side run.
ContextRun ExpectSame(const Bytes& file, const std::string& name, const Setup& setup = {}) {
  const ContextRun one = ConvertInContext(file, setup, true, 1);
  ContextRun many = ConvertInContext(file, setup, true, 4);
  EXPECT_EQ(one.output, many.output) << name;
  EXPECT_EQ(one.result.status, many.result.status) << name;
  EXPECT_EQ(one.result.failure, many.result.failure) << name;
  EXPECT_EQ(one.result.diagnostic.key, many.result.diagnostic.key) << name;
  EXPECT_EQ(one.result.diagnostic.arguments, many.result.diagnostic.arguments) << name;
  EXPECT_EQ(one.result.bytesWritten, many.result.bytesWritten) << name;
  EXPECT_EQ(one.passesBeside, 0u) << name;
  return many;
}

const Bytes kNote = Join({D(0), {0x90, 60, 100}, D(240), {0x80, 60, 64}});

struct Case {
  const char* name;
  Bytes file;
  std::size_t beside;  // passes written from their buffers
};

TEST(SideBySide, WhatOnePassHandsOnToTheNext) {
  const std::vector<Case> cases = {
      // A time signature and a key signature in the body of track 1 (after a
      // note, so not taken into the song block): bar lines and flat names
      // in the tracks after it.
      {"time and key signatures",
       Smf::Format1(480)
           .Track(Join({kNote, D(0), {0xFF, 0x58, 4, 3, 2, 24, 8}, D(0), {0xFF, 0x59, 2, 0xFD, 0}, D(0), kEndOfTrack}))
           .Track(Join({D(0), {0x90, 61, 90}, D(1440), {0x80, 61, 64}, D(1440), {0x90, 63, 90}, D(100),
                        {0x80, 63, 64}, D(0), kEndOfTrack}))
           .Track(Join({D(2000), {0x91, 70, 80}, D(10), {0x81, 70, 64}, D(0), kEndOfTrack}))
           .Build(),
       3},
      // An RPN chosen in track 2 is named by the data entry of track 3, and
      // track 3 begins under the running status track 2 left.
      {"parameters and running status",
       Smf::Format1(480)
           .Track(Join({kNote, D(0), kEndOfTrack}))
           .Track(Join({D(0), {0xB1, 101, 0}, D(0), {0xB1, 100, 0}, D(0), {0xB1, 6, 12}, D(0), {0x92, 64, 70},
                        D(0), kEndOfTrack}))
           .Track(Join({D(0), {64, 0}, D(0), {0xB2, 6, 2}, D(0), {0xB2, 99, 1}, D(0), {0xB2, 98, 8}, D(0),
                        kEndOfTrack}))
           .Track(Join({D(0), {0xB3, 6, 5}, D(0), kEndOfTrack}))
           .Build(),
       4},
      // Bytes after an end of track, a chunk of another kind between tracks
      // and a header chunk inside it: each search goes on from where the
      // pass before stopped.
      {"stray bytes and chunks",
       [] {
         const Bytes track = Join({kNote, D(0), kEndOfTrack});
         const Bytes second = Smf::Format1(480).Track(track).Build();
         return Join({Smf::Format1(480).Track(track).Tracks(2).Build(), {1, 2, 3}, AsBytes("XXXX"),
                      {0, 0, 0, 4, 9, 9, 9, 9}, AsBytes("MThd"), {0, 0, 0, 6},
                      Bytes(second.begin() + 14, second.end())});
       }(),
       2},
      // Meta events read by their type rather than their length: a port of
      // three bytes and a time signature of five are read as the passes
      // read them, the rest as events of their own (the fifth byte of the
      // time signature is the delta time before the end of the track).
      {"meta events of odd lengths",
       Smf::Format1(480)
           .Track(Join({kNote, D(0), {0xFF, 0x21, 3, 1, 0x00, 0xC0, 5}, D(0), {0xFF, 0x58, 5, 6, 3, 24, 8, 0},
                        kEndOfTrack}))
           .Track(Join({D(0), {0xC1, 7}, D(3000), {0x91, 60, 1}, D(1), kEndOfTrack}))
           .Build(),
       2},
      // Format 0: pass 0's time and key signatures rule the channel passes;
      // an RPN chosen on channel 1 is named by the data entry on channel 2,
      // in the pass after; the 16 channel passes go side by side.
      {"format 0",
       Smf::Format0(480)
           .Track(Join({D(0), {0x90, 60, 100}, D(0), {0xFF, 0x58, 4, 3, 2, 24, 8}, D(0), {0xFF, 0x59, 2, 0xFD, 0},
                        D(0), {0xB0, 101, 0}, D(0), {0xB0, 100, 0}, D(0), {0xB1, 6, 2}, D(240), {0x80, 60, 64},
                        D(0), {0xB3, 99, 1}, D(0), {0xB3, 98, 8}, D(2000), {0x94, 70, 1}, D(10), kEndOfTrack}))
           .Build(),
       16},
  };
  for (const Case& c : cases) {
    for (const auto& setup : kScoreSwitchSets) {
      const ContextRun many = ExpectSame(c.file, c.name, setup);
      EXPECT_TRUE(many.result.ok()) << c.name;
      EXPECT_EQ(many.passesBeside, c.beside) << c.name;
    }
  }
}

// A middle track that ends the conversion: the score up to the fault, its
// diagnostic, and nothing of the tracks after it.
TEST(SideBySide, AMiddleTrackThatEndsTheConversion) {
  const Bytes good = Join({kNote, D(0), kEndOfTrack});
  const std::vector<Case> cases = {
      {"undefined event", Smf::Format1(480).Track(good).Track(Join({kNote, D(0), {0xF4}, D(0), kEndOfTrack})).Track(good).Build(), 1},
      {"more tracks announced than held", Smf::Format1(480).Track(good).Track(good).Tracks(5).Build(), 2},
      {"data before any status",
       Smf::Format1(480).Track(Join({D(0), kEndOfTrack})).Track(Join({D(0), {60, 100}, D(0), kEndOfTrack})).Build(), 1},
  };
  for (const Case& c : cases) {
    const ContextRun many = ExpectSame(c.file, c.name);
    EXPECT_EQ(many.result.status, zelk::Status::kFatal) << c.name;
  }
  // Cut short at every byte: wherever the input ends, the same.
  const Bytes file = Smf::Format1(96).Track(good).Track(good).Track(good).Build();
  for (std::size_t keep = 0; keep < file.size(); ++keep) {
    ExpectSame(Bytes(file.begin(), file.begin() + static_cast<long>(keep)), "cut at " + std::to_string(keep));
    if (HasFailure()) return;
  }
}

TEST(SideBySide, GeneratedFiles) {
  std::size_t passes = 0, beside = 0;
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    Bytes song = GenerateSong(seed);
    const bool format0 = song[9] == 0;
    // Every fourth file cut short.
    if (seed % 4 == 0) song.resize(song.size() * 3 / 4);
    for (const auto& setup : kScoreSwitchSets) {
      const ContextRun many = ExpectSame(song, "seed " + std::to_string(seed), setup);
      // Of the whole files, format 0's 16 channel passes after pass 0.
      if (seed % 4 == 0) continue;
      beside += many.passesBeside;
      passes += format0 ? 16 : static_cast<std::size_t>(many.file.trackCount);
    }
    if (HasFailure()) return;
  }
  // The start of nearly every pass was foreseen.
  EXPECT_GT(beside, passes * 19 / 20);
}

TEST(SideBySide, CorpusFiles) {
  const std::filesystem::path dir = ZELK_CORPUS_DIR;
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus of real MIDI files at " << dir;
  std::size_t passes = 0, beside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".mid") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const auto* setup : {&kScoreSwitchSets[0], &kScoreSwitchSets[1]}) {
      const ContextRun many = ExpectSame(file, entry.path().filename().string(), *setup);
      passes += many.file.smfFormat == 0 ? 16 : static_cast<std::size_t>(many.file.trackCount);
      beside += many.passesBeside;
    }
  }
  EXPECT_GT(beside, passes * 9 / 10);
}

// zelk::SetPassThreads for the test's span.
struct PassThreads {
  PassThreads(unsigned threads, std::size_t from) { zelk::SetPassThreads(threads, from); }
  ~PassThreads() { zelk::SetPassThreads(1); }
};

// Through the library: the sink sees the same bytes in the same order, in
// pieces of at most 256 KiB (not cut at the same places: a sink that stops
// the score takes a part of the same score, perhaps of another length).
std::string Taken(const Bytes& file, std::size_t stopAfter, zelk::Result& result) {
  std::string taken;
  result = zelk::Convert(file, zelk::Options{}, [&](std::string_view piece) {
    EXPECT_LE(piece.size(), std::size_t{256} << 10);
    if (taken.size() + piece.size() > stopAfter) return false;
    taken += piece;
    return true;
  });
  return taken;
}

// Six tracks of 20,000 notes each, over a megabyte of score.
Bytes SixTracks() {
  Smf smf = Smf::Format1(480);
  for (int t = 0; t < 6; ++t) {
    const Bytes note =
        Join({D(10), {static_cast<uint8_t>(0x90 | t), 60, 100}, D(10), {static_cast<uint8_t>(0x80 | t), 60, 64}});
    Bytes events;
    for (int i = 0; i < 20000; ++i) events.insert(events.end(), note.begin(), note.end());
    smf.Track(Join({events, D(0), kEndOfTrack}));
  }
  return smf.Build();
}

TEST(SideBySide, ThroughTheLibraryWithASinkThatStops) {
  const Bytes file = SixTracks();
  std::string whole;
  for (std::size_t stopAfter : {std::size_t{1} << 30, std::size_t{0}, std::size_t{1000}, std::size_t{300000}, std::size_t{2} << 20}) {
    zelk::Result one, many;
    std::string alone, beside;
    {
      PassThreads threads(1, 0);
      alone = Taken(file, stopAfter, one);
    }
    {
      PassThreads threads(4, 0);
      beside = Taken(file, stopAfter, many);
    }
    EXPECT_EQ(one.status, many.status) << stopAfter;
    EXPECT_EQ(beside.size(), many.bytesWritten) << stopAfter;
    if (one.ok()) {
      EXPECT_EQ(alone, beside) << stopAfter;
      whole = alone;
    } else {
      EXPECT_EQ(whole.compare(0, alone.size(), alone), 0) << stopAfter;
      EXPECT_EQ(whole.compare(0, beside.size(), beside), 0) << stopAfter;
    }
  }
}

// The stop asked by the passes side by side, on their own threads: asked
// but never raised, the score is the same; raised at the tenth ask, it ends
// the conversion, after a part of the same score.
TEST(SideBySide, TheStopIsAskedOnThePassesThreads) {
  const Bytes format0 = SilentMiddleChannels(std::size_t{512} << 10);
  for (const Bytes& file : {format0, SixTracks()}) {
    const std::string whole = Convert(file).output;
    PassThreads threads(4, 0);
    for (int raiseAt : {0, 10}) {
      std::atomic<int> asks{0};
      std::string taken;
      const zelk::Result result = zelk::Convert(
          file, zelk::Options{},
          [&](std::string_view piece) {
            taken += piece;
            return true;
          },
          [&] { return ++asks == raiseAt || (raiseAt != 0 && asks.load() > raiseAt); });
      EXPECT_GE(asks.load(), raiseAt == 0 ? 1 : raiseAt);
      EXPECT_EQ(whole.compare(0, taken.size(), taken), 0);
      if (raiseAt == 0) {
        EXPECT_TRUE(result.ok());
        EXPECT_EQ(taken, whole);
      } else {
        EXPECT_EQ(result.status, zelk::Status::kSinkStopped);
        EXPECT_EQ(result.bytesWritten, taken.size());
        EXPECT_LT(taken.size(), whole.size());
      }
    }
  }
}

// Many conversions at once, each with its passes side by side (the threads
// of ThreadSanitizer's run).
TEST(SideBySide, ManyConversionsAtOnce) {
  std::vector<Bytes> songs;
  std::vector<std::string> want;
  for (uint32_t seed = 1; songs.size() < 8; ++seed) {
    Bytes song = GenerateSong(seed);
    if (song[9] != 1) continue;
    if (seed % 3 == 0) song.resize(song.size() / 2);
    want.push_back(Convert(song).output);
    songs.push_back(std::move(song));
  }
  PassThreads threads(4, 0);
  std::vector<std::string> got(songs.size());
  std::vector<std::thread> running;
  for (std::size_t i = 0; i < songs.size(); ++i) {
    running.emplace_back([&, i] {
      for (int round = 0; round < 5; ++round) {
        std::string score;
        zelk::Convert(songs[i], zelk::Options{}, score);
        if (round == 0) got[i] = score;
        else if (score != got[i]) got[i] = "differs";
      }
    });
  }
  for (std::thread& t : running) t.join();
  for (std::size_t i = 0; i < songs.size(); ++i) EXPECT_EQ(got[i], want[i]) << i;
}

}  // namespace
