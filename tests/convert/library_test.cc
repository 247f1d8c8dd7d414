// The library's entry points (zelk/zelk.h): the three kinds of sink, the
// results of a conversion that ends early, and many conversions at once in
// threads, each giving the bytes it gives alone.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/binary.h"
#include "support/scratch_file.h"
#include "support/test.h"
#include "zelk/zelk.h"

namespace {

const zelk::Catalog& ShippedCatalog() {
  static const zelk::Catalog catalog = zelk::Catalog::Load(ZELK_SOURCE_DIR "/zelk.dat");
  return catalog;
}

zelk::Options WithCatalog(const char* inputName) {
  zelk::Options options;
  options.inputName = inputName;
  options.catalog = &ShippedCatalog();
  return options;
}

// A song whose score is some 600 KB: the sink receives it in three pieces.
Bytes LongSong() {
  Bytes events;
  for (int i = 0; i < 30000; ++i) events = Join({events, D(0), {0x90, 60, 100}, D(96), {0x80, 60, 64}});
  return Smf::Format1(480).Track(Join({events, D(0), kEndOfTrack})).Build();
}

std::string ScoreOf(const Bytes& file, const zelk::Options& options) {
  std::string score;
  EXPECT_TRUE(zelk::Convert(file, options, score).ok());
  return score;
}

TEST(Library, SinkReceivesTheScoreInPiecesAndCanStopIt) {
  const Bytes song = LongSong();
  const zelk::Options options = WithCatalog("song.mid");
  const std::string whole = ScoreOf(song, options);
  ASSERT_GT(whole.size(), std::size_t{512} << 10);

  std::vector<std::size_t> pieces;
  std::string joined;
  zelk::Result result = zelk::Convert(song, options, [&](std::string_view bytes) {
    pieces.push_back(bytes.size());
    joined.append(bytes);
    return true;
  });
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(result.failure, zelk::Failure::kNone);
  EXPECT_FALSE(result.partialScore);
  EXPECT_EQ(joined, whole);
  EXPECT_EQ(result.bytesWritten, whole.size());
  EXPECT_EQ(pieces.size(), 3u);

  // A caller's size limit: the sink takes the first piece and refuses the
  // second; nothing is given after the refusal.
  for (std::size_t accepted : {0, 1}) {
    std::size_t calls = 0;
    std::string taken;
    result = zelk::Convert(song, options, [&](std::string_view bytes) {
      if (calls++ == accepted) return false;
      taken.append(bytes);
      return true;
    });
    EXPECT_EQ(result.status, zelk::Status::kSinkStopped);
    EXPECT_EQ(result.failure, zelk::Failure::kSinkStopped);
    EXPECT_EQ(result.diagnostic.key, "");
    EXPECT_EQ(calls, accepted + 1);
    EXPECT_EQ(result.bytesWritten, taken.size());
    EXPECT_EQ(result.partialScore, accepted > 0);
    EXPECT_EQ(taken, whole.substr(0, taken.size()));
  }
}

// A stop that another thread raises while the conversion writes nothing (the
// scan of a long format 0 track, then passes of channels without events) is
// seen at the next ask, within 64 KiB of input read; the conversion holds
// here at its third ask until the stop is raised.
TEST(Library, AStopRaisedWhileNothingIsWrittenIsSeenAtTheNextAsk) {
  const Bytes song = SilentMiddleChannels(std::size_t{4} << 20);
  const zelk::Options options = WithCatalog("silent.mid");
  std::atomic<int> asks{0};
  std::atomic<bool> held{false}, raised{false};
  std::thread raiser([&] {
    while (!held.load()) std::this_thread::yield();
    raised.store(true);
  });
  std::size_t given = 0;
  const zelk::Result result = zelk::Convert(
      song, options,
      [&](std::string_view piece) {
        given += piece.size();
        return true;
      },
      [&] {
        const bool seen = raised.load();
        if (++asks == 3) {
          held.store(true);
          while (!raised.load()) std::this_thread::yield();
        }
        return seen;
      });
  raiser.join();
  EXPECT_EQ(result.status, zelk::Status::kSinkStopped);
  EXPECT_EQ(result.failure, zelk::Failure::kSinkStopped);
  EXPECT_EQ(result.diagnostic.key, "");
  EXPECT_EQ(asks.load(), 4);
  EXPECT_EQ(result.bytesWritten, given);
  EXPECT_EQ(given, 0u);

  // Never raised, it changes no byte, under the switches that change the
  // score (the trace, which takes every byte the long way, among them) and
  // in the passes side by side.
  for (const Bytes& file : {SilentMiddleChannels(std::size_t{300} << 10), LongSong()}) {
    for (const auto& setup : kScoreSwitchSets) {
      for (bool trace : {false, true}) {
        zelk::Options switches = WithCatalog("silent.mid");
        setup(switches);
        switches.trace = trace;
        std::string score;
        const zelk::Result whole = zelk::Convert(
            file, switches,
            [&](std::string_view piece) {
              score.append(piece);
              return true;
            },
            [] { return false; });
        EXPECT_TRUE(whole.ok());
        EXPECT_EQ(score, ScoreOf(file, switches));
      }
    }
  }
}

// What the sink throws is the sink's, std::bad_alloc included: handed back
// in the result as it was thrown, never taken for the conversion's own
// failure, with what the sink took before it counted.
TEST(Library, TheSinksExceptionIsTheSinks) {
  const Bytes song = LongSong();
  const zelk::Options options = WithCatalog("song.mid");
  for (std::size_t accepted : {0, 1}) {
    for (bool outOfMemory : {true, false}) {
      std::size_t calls = 0;
      std::string taken;
      const zelk::Result result = zelk::Convert(song, options, [&](std::string_view bytes) -> bool {
        if (calls++ == accepted) {
          if (outOfMemory) throw std::bad_alloc();
          throw std::runtime_error("disk on fire");
        }
        taken.append(bytes);
        return true;
      });
      EXPECT_EQ(result.status, zelk::Status::kSinkError);
      EXPECT_EQ(result.failure, zelk::Failure::kSinkError);
      EXPECT_EQ(result.diagnostic.key, "");
      EXPECT_EQ(calls, accepted + 1);
      EXPECT_EQ(result.bytesWritten, taken.size());
      EXPECT_EQ(result.partialScore, accepted > 0);
      ASSERT_TRUE(result.sinkException);
      if (outOfMemory) {
        EXPECT_THROW(std::rethrow_exception(result.sinkException), std::bad_alloc);
      } else {
        EXPECT_THROW(std::rethrow_exception(result.sinkException), std::runtime_error);
      }
    }
  }
}

TEST(Library, StreamSinkAndItsWriteError) {
  const Bytes song =
      Smf::Format1(480).Track(Join({D(0), {0x90, 60, 100}, D(480), {0x80, 60, 64}, D(0), kEndOfTrack})).Build();
  zelk::Options options = WithCatalog("song.mid");
  options.outputName = "song.zlk";
  ScratchFile file;
  std::FILE* stream = file.Open("wb");
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(zelk::Convert(song, options, stream).ok());
  std::fclose(stream);
  EXPECT_EQ(file.Contents(), ScoreOf(song, options));

  std::FILE* full = std::fopen("/dev/full", "wb");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  zelk::Result result = zelk::Convert(song, options, full);
  std::fclose(full);
  EXPECT_EQ(result.status, zelk::Status::kWriteError);
  EXPECT_EQ(result.failure, zelk::Failure::kWriteError);
  EXPECT_EQ(result.diagnostic.key, "MSG_ZELK_C_ERR_FILEWRITE");
  EXPECT_EQ(FormatDiagnostic(result, ShippedCatalog(), "zelk"),
            "zelk: cannot write output song.zlk: No space left on device\n");
}

TEST(Library, AConversionThatEndsEarlySaysWhyAndWhatWasWritten) {
  struct Case {
    const char* name;
    Bytes file;
    zelk::Failure failure;
    const char* catalogText;  // the shipped catalog's, and the built-in text
    const char* detailKey;
    bool partialScore;
  };
  const Bytes noteOn = Join({D(0), {0x90, 60, 100}});
  const Case kCases[] = {
      {"text", AsBytes("not a song\n"), zelk::Failure::kNotMidiFile, "not a Standard MIDI File",
       "MSG_ZELK_C_OPENINFILE_NOTSMF", false},
      {"empty", Bytes{}, zelk::Failure::kNotMidiFile, "not a Standard MIDI File", "MSG_ZELK_C_OPENINFILE_NOTSMF",
       false},
      {"cut in the header", AsBytes("MThd\0\0\0\6\0\1"), zelk::Failure::kInputEnded, "unexpected end of file",
       "MSG_ZELKMAIN_C_GETBYTE_EOF", false},
      {"cut in an event", Smf::Format1(480).Track(Join({noteOn, D(0), {0x80}})).Build(), zelk::Failure::kInputEnded,
       "unexpected end of file", "MSG_ZELKMAIN_C_GETBYTE_EOF", true},
      {"undefined status", Smf::Format1(480).Track(Join({noteOn, D(0), {0xF4}, D(0), kEndOfTrack})).Build(),
       zelk::Failure::kUndefinedEvent, "undefined event", "MSG_ZELKMAIN_C_PRINTTRACKDATA_UNDEFINED", true},
  };
  const zelk::Catalog empty;
  // A catalog whose file could not be read counts as none: the built-in
  // texts, as the C interface's null catalog after such a load.
  const zelk::Catalog missing = zelk::Catalog::Load("/nonexistent/zelk.dat");
  ASSERT_EQ(missing.status(), zelk::Catalog::LoadStatus::kCannotOpen);
  for (const Case& c : kCases) {
    // The shipped catalog, none (the built-in texts), one that failed to
    // load, and an empty one (the catalog's rule: a key it lacks is
    // "Message undefined").
    for (const zelk::Catalog* catalog :
         {&ShippedCatalog(), static_cast<const zelk::Catalog*>(nullptr), &missing, &empty}) {
      zelk::Options options;
      options.inputName = "in.mid";
      options.catalog = catalog;
      std::string score;
      zelk::Result result = zelk::Convert(c.file, options, score);
      const std::string detail = catalog != &empty ? c.catalogText : empty.Text(c.detailKey);
      EXPECT_EQ(result.status, zelk::Status::kFatal) << c.name;
      EXPECT_EQ(result.failure, c.failure) << c.name;
      EXPECT_EQ(result.diagnostic.key, "MSG_ZELK_C_ERR_OTHER") << c.name;
      EXPECT_EQ(result.diagnostic.arguments, (std::vector<std::string>{"in.mid", detail})) << c.name;
      EXPECT_EQ(result.partialScore, c.partialScore) << c.name;
      EXPECT_EQ(result.bytesWritten, score.size()) << c.name;
      EXPECT_EQ(FormatDiagnostic(result, ShippedCatalog(), "zelk"), "zelk: in.mid: " + detail + "\n") << c.name;
      EXPECT_EQ(FormatDiagnostic(result, "zelk"), "zelk: in.mid: " + detail + "\n") << c.name;
      EXPECT_EQ(FormatDiagnostic(result, empty, "zelk"), "Message undefined (MSG_ZELK_C_ERR_OTHER) \n") << c.name;
      EXPECT_EQ(FormatDiagnostic(result, missing, "zelk"), "zelk: in.mid: " + detail + "\n") << c.name;
      EXPECT_EQ(zelk::HasMidiHeader(c.file), c.failure != zelk::Failure::kNotMidiFile) << c.name;
    }
  }
  EXPECT_EQ(zelk::FormatDiagnostic(zelk::Result{}, ShippedCatalog(), "zelk"), "");
  EXPECT_EQ(zelk::FormatDiagnostic(zelk::Result{}, "zelk"), "");
}

// The version run is the version built against, and the macros agree with
// each other; the program prints the same (tests/frontend, --version).
TEST(Library, VersionIsTheProgramsVersion) {
  EXPECT_STREQ(zelk::Version(), ZELK_VERSION_STRING);
  EXPECT_EQ(std::to_string(ZELK_VERSION_MAJOR) + "." + std::to_string(ZELK_VERSION_MINOR) + "." +
                std::to_string(ZELK_VERSION_PATCH),
            ZELK_VERSION_STRING);
  EXPECT_EQ(ZELK_VERSION_NUMBER, ZELK_VERSION_MAJOR * 1000000 + ZELK_VERSION_MINOR * 1000 + ZELK_VERSION_PATCH);
#ifdef ZELK_VERSION
  EXPECT_STREQ(ZELK_VERSION_STRING, ZELK_VERSION);
#endif
}

// One conversion of the threaded tests, and what it gives alone.
struct Job {
  std::string name;
  Bytes file;
  zelk::Options options;
  zelk::Status status;
  std::string score;
};

// Gives the score through one of the three kinds of sink, by `kind`.
std::string ConvertBy(int kind, const Job& job, zelk::Status& status) {
  std::string score;
  if (kind == 0) {
    status = zelk::Convert(job.file, job.options, score).status;
  } else if (kind == 1) {
    status = zelk::Convert(job.file, job.options, [&score](std::string_view bytes) {
               score.append(bytes);
               return true;
             }).status;
  } else {
    ScratchFile file;
    std::FILE* stream = file.Open("wb");
    if (stream == nullptr) return "no temporary file";
    status = zelk::Convert(job.file, job.options, stream).status;
    std::fclose(stream);
    score = file.Contents();
  }
  return score;
}

// Every round starts all the jobs at once, each in a thread of its own and
// through another kind of sink than in the round before; each must give
// the status and the bytes it gave alone.
void RunAtOnce(std::vector<Job>& jobs, int rounds) {
  ASSERT_GE(jobs.size(), 8u);
  for (Job& job : jobs) job.score = ConvertBy(0, job, job.status);
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::string> scores(jobs.size());
    std::vector<zelk::Status> statuses(jobs.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      threads.emplace_back([&, i] { scores[i] = ConvertBy(static_cast<int>((i + round) % 3), jobs[i], statuses[i]); });
    }
    for (std::thread& t : threads) t.join();
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      ASSERT_EQ(statuses[i], jobs[i].status) << jobs[i].name << ", round " << round;
      ASSERT_EQ(scores[i], jobs[i].score) << jobs[i].name << ", round " << round;
    }
  }
}

// The switch sets of the jobs, in turn.
zelk::Options SwitchSet(int n, const std::string& name) {
  zelk::Options options = WithCatalog(name.c_str());
  switch (n % 5) {
    case 1: options.direct = true; break;
    case 2:
      options.longForm = true;
      options.verbose = true;
      break;
    case 3: options.modeMask = 0; break;
    case 4: options.trace = true; break;
    default: break;
  }
  return options;
}

TEST(LibraryThreads, GeneratedFilesAtOnceGiveTheirBytesAlone) {
  std::vector<Job> jobs;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    Bytes song = GenerateSong(seed);
    // Every third file cut short: the partial score and the diagnostic.
    if (seed % 3 == 0) song.resize(song.size() * 2 / 3);
    const std::string name = "song" + std::to_string(seed) + ".mid";
    jobs.push_back({name, song, SwitchSet(static_cast<int>(seed), name), zelk::Status::kOk, {}});
  }
  RunAtOnce(jobs, 50);
}

TEST(LibraryThreads, CorpusFilesAtOnceGiveTheirBytesAlone) {
  const std::filesystem::path dir = ZELK_CORPUS_DIR;
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus of real MIDI files at " << dir;
  std::vector<Job> jobs;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".mid" || std::filesystem::file_size(entry.path()) > (std::size_t{1} << 20))
      continue;
    const std::string name = entry.path().filename().string();
    jobs.push_back({name,
                    AsBytes(binary::ReadFile(entry.path())),
                    SwitchSet(static_cast<int>(jobs.size()), name),
                    zelk::Status::kOk,
                    {}});
    if (jobs.size() == 10) break;
  }
  // The corpus and generated files together.
  for (uint32_t seed = 100; seed < 104; ++seed) {
    const std::string name = "song" + std::to_string(seed) + ".mid";
    jobs.push_back({name, GenerateSong(seed), SwitchSet(static_cast<int>(seed), name), zelk::Status::kOk, {}});
  }
  RunAtOnce(jobs, 10);
}

}  // namespace
