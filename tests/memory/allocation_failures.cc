// Memory that runs out, made on purpose: in this test program every
// operator new goes through a counter, and a test makes the Nth allocation
// after it arms the counter fail with std::bad_alloc, for every N until a
// run needs no more. Whatever allocation fails, the library keeps its
// promise (a result of kOutOfMemory, never an exception), a job ends with
// its file named and an existing score kept, and a collection run ends
// with its summary. A program of its own: the replacement of operator new
// is for these tests alone.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "frontend/collection.h"
#include "frontend/invocation.h"
#include "job/job.h"
#include "job/job_pool.h"
#include "job/plan.h"
#include "platform/library_host.h"
#include "platform/side_by_side.h"
#include "support/binary.h"
#include "support/test.h"
#include "zelk/zelk.h"

namespace {

std::atomic<long> allocations{0};
std::atomic<long> failAt{-1};  // the allocation that fails, counted from the arming; -1: none

}  // namespace

void* operator new(std::size_t size) {
  if (failAt.load(std::memory_order_relaxed) >= 0 && allocations.fetch_add(1) == failAt.load()) throw std::bad_alloc();
  void* block = std::malloc(size != 0 ? size : 1);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace {

namespace fs = std::filesystem;
using binary::ReadFile;
using binary::WriteFile;

// Runs `attempt(n, failing)` for n = 0, 1, ...: `failing(call)` runs
// `call` with allocation n (from 0) of it failing, until a call allocates
// fewer than n + 1 times. Returns how many calls met their failure.
template <typename Attempt>
int EveryAllocationFails(Attempt attempt, long most = 5000) {
  int reached = 0;
  for (long n = 0; n < most; ++n) {
    bool hit = false;
    attempt(n, [&](const auto& call) {
      allocations.store(0);
      failAt.store(n);
      call();
      hit = allocations.load() > n;
      failAt.store(-1);
    });
    if (!hit) return reached;
    ++reached;
  }
  ADD_FAILURE() << "more than " << most << " allocations";
  return reached;
}

Bytes Song() {
  Bytes events;
  for (int i = 0; i < 40; ++i) {
    const Bytes note = Join({D(0), {0x90, static_cast<uint8_t>(50 + i % 20), 100}, D(60), {0x80, static_cast<uint8_t>(50 + i % 20), 0}});
    events.insert(events.end(), note.begin(), note.end());
  }
  const Bytes end = Join({D(0), MetaText(0x01, "a text kept for the song block"), D(0), kEndOfTrack});
  events.insert(events.end(), end.begin(), end.end());
  return Smf::Format1(480).Track(Join({D(0), MetaText(0x03, "Song"), D(0), kEndOfTrack})).Track(events).Build();
}

zelk::Catalog ShippedCatalog() { return zelk::Catalog::Load((fs::path(ZELK_BINARY).parent_path() / "zelk.dat").c_str()); }

// Standard error into a file while it lives.
class CapturedError {
 public:
  explicit CapturedError(const fs::path& file) {
    std::fflush(stderr);
    saved_ = dup(2);
    std::FILE* to = std::fopen(file.c_str(), "w");
    dup2(fileno(to), 2);
    std::fclose(to);
  }
  ~CapturedError() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
  }
  CapturedError(const CapturedError&) = delete;
  CapturedError& operator=(const CapturedError&) = delete;

 private:
  int saved_ = -1;
};

TEST(AllocationFailures, TheLibraryEndsWithOutOfMemoryAndNeverThrows) {
  const Bytes song = Song();
  zelk::Options options;
  std::string whole;
  ASSERT_EQ(zelk::Status::kOk, zelk::Convert(std::span<const uint8_t>(song.data(), song.size()), options, whole).status);
  const int failed = EveryAllocationFails([&](long n, const auto& failing) {
    std::string score;
    zelk::Result result;
    bool thrown = false;
    failing([&] {
      try {
        result = zelk::Convert(std::span<const uint8_t>(song.data(), song.size()), options, score);
      } catch (...) {
        thrown = true;
      }
    });
    ASSERT_FALSE(thrown) << "an exception left zelk::Convert at allocation " << n;
    if (result.status == zelk::Status::kOk) {
      EXPECT_EQ(whole, score) << n;
    } else {
      EXPECT_EQ(zelk::Status::kFatal, result.status) << n;
      EXPECT_EQ(zelk::Failure::kOutOfMemory, result.failure) << n;
    }
  });
  EXPECT_GT(failed, 1);
}

// The tracks of a file converted side by side on threads of their own:
// whatever allocation fails, on this thread or a helper, the same promise.
TEST(AllocationFailures, TracksSideBySideKeepThePromise) {
  const unsigned threads = zelk::detail::SideBySideThreads();
  const std::size_t from = zelk::detail::SideBySideFrom();
  zelk::detail::SetSideBySide(4, 0);
  Smf many = Smf::Format1(480);
  Bytes events;
  for (int i = 0; i < 30; ++i) {
    const Bytes note = Join({D(0), {0x90, static_cast<uint8_t>(60 + i % 12), 90}, D(120), {0x80, static_cast<uint8_t>(60 + i % 12), 0}});
    events.insert(events.end(), note.begin(), note.end());
  }
  const Bytes end = Join({D(0), kEndOfTrack});
  events.insert(events.end(), end.begin(), end.end());
  for (int t = 0; t < 6; ++t) many.Track(events);
  const Bytes file = many.Build();
  zelk::Options options;
  std::string whole;
  ASSERT_EQ(zelk::Status::kOk, zelk::Convert(std::span<const uint8_t>(file.data(), file.size()), options, whole).status);
  const int failed = EveryAllocationFails([&](long n, const auto& failing) {
    std::string score;
    zelk::Result result;
    bool thrown = false;
    failing([&] {
      try {
        result = zelk::Convert(std::span<const uint8_t>(file.data(), file.size()), options, score);
      } catch (...) {
        thrown = true;
      }
    });
    ASSERT_FALSE(thrown) << "an exception left zelk::Convert at allocation " << n;
    if (result.status == zelk::Status::kOk) {
      EXPECT_EQ(whole, score) << n;
    } else {
      EXPECT_EQ(zelk::Failure::kOutOfMemory, result.failure) << n;
    }
  });
  zelk::detail::SetSideBySide(threads, from);
  EXPECT_GT(failed, 5);
}

// A collection's job, and a one-file run's: the file named, the score that
// stood at its name kept by the collection, nothing temporary left.
TEST(AllocationFailures, AJobEndsWithItsFileNamedAndTheOldScoreKept) {
  binary::ScratchDir scratch;
  const fs::path dir = scratch.path();
  WriteFile(dir / "song.mid", AsText(Song()));
  const zelk::Catalog catalog = ShippedCatalog();
  JobSettings settings;
  settings.catalog = &catalog;
  const std::string old = "an earlier score\r\n";
  for (const ScoreTarget target : {ScoreTarget::kTemporary, ScoreTarget::kFile}) {
    Job job;
    job.input = (dir / "song.mid").string();
    job.inputIsHostPath = true;
    job.score = (dir / "song.zlk").string();
    job.target = target;
    fs::remove(dir / "song.zlk");
    ASSERT_EQ(Ending::kConverted, RunJob(job, settings, nullptr).ending);
    const std::string whole = ReadFile(dir / "song.zlk");
    const int failed = EveryAllocationFails([&](long n, const auto& failing) {
      WriteFile(dir / "song.zlk", old);
      JobOutcome outcome;
      bool thrown = false;
      failing([&] {
        try {
          outcome = RunJob(job, settings, nullptr);
        } catch (...) {
          thrown = true;
        }
      });
      ASSERT_FALSE(thrown) << "an exception left RunJob at allocation " << n;
      const std::string score = ReadFile(dir / "song.zlk");
      if (outcome.ending == Ending::kConverted) {
        EXPECT_EQ(whole, score) << n;
      } else {
        EXPECT_EQ(Ending::kFailed, outcome.ending) << n;
        const std::string named = "zelk: " + job.input + ": out of memory in ";
        if (!outcome.diagnostic.key.empty()) {
          EXPECT_EQ(0u, zelk::FormatDiagnostic(outcome.diagnostic, catalog, "zelk").rfind(named, 0)) << n;
        }
        // Where a collection writes it, the score at its name is the old
        // one; a one-file run's is the old one until it is opened, and
        // then keeps what was written, as after a fault.
        if (target == ScoreTarget::kTemporary) EXPECT_EQ(old, score) << n;
        else EXPECT_TRUE(score == old || whole.rfind(score, 0) == 0) << n;
      }
      for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(std::string::npos, entry.path().string().find(".part")) << n;
    });
    EXPECT_GT(failed, 3);
  }
}

// The pool: with any allocation failing, every job runs once, and each end
// is reported once.
TEST(AllocationFailures, ThePoolRunsEveryJob) {
  EveryAllocationFails([&](long n, const auto& failing) {
    std::vector<int> runs(40, 0), ends(40, 0);
    JobPoolHooks hooks;
    hooks.run = [&](std::size_t i) { ++runs[i]; };
    hooks.ended = [&](std::size_t i) { ++ends[i]; };
    std::size_t started = 0;
    bool thrown = false;
    failing([&] {
      try {
        started = RunJobs(40, 4, hooks);
      } catch (...) {
        thrown = true;
      }
    });
    ASSERT_FALSE(thrown) << "an exception left RunJobs at allocation " << n;
    EXPECT_EQ(40u, started) << n;
    EXPECT_EQ(std::vector<int>(40, 1), runs) << n;
    EXPECT_EQ(std::vector<int>(40, 1), ends) << n;
  });
}

// A whole collection run: whatever allocation fails, the run ends with its
// summary, each score is whole or the old one, and the status says so.
TEST(AllocationFailures, ACollectionRunEndsWithItsSummary) {
  binary::ScratchDir scratch;
  const fs::path dir = scratch.path();
  fs::create_directories(dir / "in");
  for (const char* name : {"a", "b", "c"}) WriteFile(dir / "in" / (std::string(name) + ".mid"), AsText(Song()));
  const zelk::Catalog catalog = ShippedCatalog();
  Invocation invocation;
  invocation.request.names = {(dir / "in").string(), (dir / "out").string()};
  invocation.jobs = 2;
  const Plan plan = MakePlan(invocation.request, catalog);
  ASSERT_TRUE(plan.collection);
  const std::string old = "an earlier score\r\n";
  std::string whole;
  {
    const CapturedError captured(dir / "err");
    ASSERT_EQ(0, RunCollection(plan, invocation, catalog));
    whole = ReadFile(dir / "out/a.zlk");
  }
  const int failed = EveryAllocationFails([&](long n, const auto& failing) {
    for (const char* name : {"a", "b", "c"}) WriteFile(dir / "out" / (std::string(name) + ".zlk"), old);
    int status = -1;
    bool thrown = false;
    {
      const CapturedError captured(dir / "err");
      failing([&] {
        try {
          status = RunCollection(plan, invocation, catalog);
        } catch (...) {
          thrown = true;
        }
      });
    }
    ASSERT_FALSE(thrown) << "an exception left RunCollection at allocation " << n;
    const std::string err = ReadFile(dir / "err");
    int converted = 0;
    for (const char* name : {"a", "b", "c"}) {
      const std::string score = ReadFile(dir / "out" / (std::string(name) + ".zlk"));
      if (score == whole) ++converted;
      else EXPECT_EQ(old, score) << n << " " << name;
    }
    EXPECT_EQ(converted == 3 ? 0 : 1, status) << n << ": " << err;
    // The summary, when memory allowed it to be made (its own allocation
    // may be the one that fails).
    const std::string summary = "zelk: 3 files: " + std::to_string(converted) + " converted, " +
                                std::to_string(3 - converted) + " failed\n";
    if (err.find("zelk: 3 files: ") != std::string::npos) {
      EXPECT_EQ(summary, err.substr(err.size() - std::min(err.size(), summary.size()))) << n << ": " << err;
    }
  });
  EXPECT_GT(failed, 3);
}

}  // namespace
