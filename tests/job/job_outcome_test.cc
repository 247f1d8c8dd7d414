// What a job's outcome says of a failure, as values: the conversion's
// zelk::Failure, the score's limit, the system's error of a file. (The
// Python module tells its exceptions apart by these alone.)

#include "job/job.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "support/binary.h"
#include "support/test.h"

namespace {

namespace fs = std::filesystem;
using binary::WriteFile;

// Runs one job per table row through RunJob and checks how the outcome tells the reasons for a
// failure apart. Each failing row sets exactly one of three fields: the conversion's failure, the
// over-limit flag or the system's error number. A converted song sets none of them. The rows share
// one scratch folder and one catalog, which must outlive the jobs because the settings only point
// to it.
Bytes Song() {
  return Smf::Format1(480)
      .Track(Join({D(0), {0x90, 0x3C, 0x40}, D(480), {0x80, 0x3C, 0x40}, D(0), kEndOfTrack}))
      .Build();
}

TEST(JobOutcome, TellsWhatEndedTheJob) {
  binary::ScratchDir scratch;
  const fs::path dir = scratch.path();
  const zelk::Catalog catalog = zelk::Catalog::Load((fs::path(ZELK_BINARY).parent_path() / "zelk.dat").c_str());
  ASSERT_TRUE(catalog.ok());
  Bytes cut = Song();
  // Five bytes remove the end-of-track event with its delta time and the last byte of the
  // note-off, so the input stops inside an event.
  cut.resize(cut.size() - 5);
  struct Case {
    const char* what;
    std::string input;      // the input's bytes; empty: no input file
    std::string scoreName;  // under the scratch folder
    // 0 does not mean a limit of zero bytes: the first row converts with it.
    uint64_t limit;
    Ending ending;
    zelk::Failure failure;
    bool overLimit;
    int error;
  };
  const Case kCases[] = {
      {"a song", AsText(Song()), "song.zlk", 0, Ending::kConverted, zelk::Failure::kNone, false, 0},
      {"a text", "not a song\n", "song.zlk", 0, Ending::kFailed, zelk::Failure::kNotMidiFile, false, 0},
      {"a song cut short", AsText(cut), "song.zlk", 0, Ending::kFailed, zelk::Failure::kInputEnded, false, 0},
      {"no input", "", "song.zlk", 0, Ending::kFailed, zelk::Failure::kNone, false, ENOENT},
      {"over the limit", AsText(Song()), "song.zlk", 10, Ending::kFailed, zelk::Failure::kNone, true, 0},
      {"no folder for the score", AsText(Song()), "none/song.zlk", 0, Ending::kFailed, zelk::Failure::kNone, false,
       ENOENT},
  };
  for (const Case& c : kCases) {
    // Without this, the row with no input would find the song of the row before it and convert.
    fs::remove(dir / "song.mid");
    if (!c.input.empty()) WriteFile(dir / "song.mid", c.input);
    Job job;
    job.input = (dir / "song.mid").string();
    job.inputIsHostPath = true;
    job.score = (dir / c.scoreName).string();
    job.target = ScoreTarget::kFile;
    job.limit = c.limit;
    JobSettings settings;
    settings.catalog = &catalog;
    const JobOutcome outcome = RunJob(job, settings, nullptr);
    EXPECT_EQ(c.ending, outcome.ending) << c.what;
    EXPECT_EQ(c.failure, outcome.failure) << c.what;
    EXPECT_EQ(c.overLimit, outcome.overLimit) << c.what;
    EXPECT_EQ(c.error, outcome.error) << c.what;
    // The diagnostic must be empty exactly when the job converted, so a failure without a message
    // fails here too.
    EXPECT_EQ(c.ending == Ending::kConverted, outcome.diagnostic.key.empty()) << c.what;
  }
}

}  // namespace
