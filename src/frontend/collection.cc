// The collection run: the jobs of a plan on worker threads, the ends
// reported in the order of the files, the progress line, the summary.

#include "frontend/collection.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "frontend/progress.h"
#include "job/diagnostics.h"
#include "job/job.h"
#include "job/job_pool.h"
#include "platform/host_customs.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/terminal.h"

namespace {

// How one item ended, and what goes to standard error for it: notices and
// diagnostics.
struct Outcome {
  Ending ending = Ending::kNotConverted;
  std::string messages;
};

// The progress line on standard error, when it is a terminal.
class ProgressDisplay {
 public:
  explicit ProgressDisplay(bool shown) : shown_(shown) {}

  void Draw(const Progress& progress) {
    if (!shown_) return;
    const std::string line = ProgressLine(progress, TerminalColumns());
    std::string text = "\r" + line;
    if (line.size() < drawn_) text.append(drawn_ - line.size(), ' ');
    WriteText(stderr, text);
    std::fflush(stderr);
    drawn_ = line.size();
  }
  // Takes the line away, so that a message or the summary stands alone.
  void Clear() {
    if (!shown_ || drawn_ == 0) return;
    // "\r", blanks over the line, "\r" (made in place: GCC 12 sees a
    // concatenation of these as an overlapping copy and warns at -O3).
    std::string text(drawn_ + 2, ' ');
    text.front() = text.back() = '\r';
    WriteText(stderr, text);
    drawn_ = 0;
  }

 private:
  bool shown_;
  std::size_t drawn_ = 0;
};

// `work()`; when it runs out of memory, `instead()`, and when that does
// too, nothing more.
template <typename Work, typename Instead>
void Guarded(Work work, Instead instead) {
#if defined(__cpp_exceptions)
  try {
    work();
  } catch (const std::bad_alloc&) {
    try {
      instead();
    } catch (const std::bad_alloc&) {
    }
  }
#else
  static_cast<void>(instead);
  work();
#endif
}

// How the files of a run ended.
struct Counts {
  uint64_t work = 0;      // to convert
  uint64_t upToDate = 0;  // --update: left as they were
  uint64_t converted = 0;
  uint64_t failed = 0;
};

// The files, counted in `counts` as they end.
int RunItems(const Plan& plan, const Invocation& invocation, const zelk::Catalog& catalog,
             const zelk::detail::UnwindlessEnd& unwindless, Counts& counts) {
  const std::string& program = invocation.home.programName;
  JobSettings settings;
  settings.catalog = &catalog;
  settings.unwindless = unwindless;
  settings.switches = invocation.request.conversion;
  settings.durable = invocation.request.durable;
  settings.stopped = [] { return InterruptRequested(); };
  ScoreDirectories directories;
  settings.directories = &directories;

  // The items to convert: all but those up to date.
  const std::vector<Item>& items = plan.items;
  std::vector<uint32_t> work;
  for (uint32_t i = 0; i < items.size(); ++i)
    if (!items[i].upToDate) work.push_back(i);

  Progress progress;
  progress.filesTotal = work.size();
  for (uint32_t i : work) progress.bytesTotal += items[i].size;
  std::vector<Outcome> outcomes(work.size());
  std::atomic<uint64_t> filesDone{0}, bytesDone{0};
  uint64_t& converted = counts.converted;
  uint64_t& failed = counts.failed;
  ProgressDisplay display(StandardErrorIsTerminal());
  const auto start = std::chrono::steady_clock::now();

  for (const zelk::Diagnostic& notice : plan.notices) WriteText(stderr, DiagnosticText(notice, catalog, program));
  std::fflush(stderr);
  CatchInterrupts();
  JobPoolHooks hooks;
  // Memory that runs out on a worker ends that file alone, named (RunJob
  // names it where it can); on the calling thread, a message or the
  // progress line is left out. Nothing is thrown out of a hook, so the
  // pool's threads always end and the summary is printed.
  hooks.run = [&](std::size_t i) {
    Outcome& outcome = outcomes[i];
    Guarded(
        [&] {
          const JobOutcome ended =
              RunJob(JobOf(plan, work[i]), settings, [&](const std::string& text) { outcome.messages += text; });
          outcome.ending = ended.ending;
          if (!ended.diagnostic.key.empty()) outcome.messages += DiagnosticText(ended.diagnostic, catalog, program);
        },
        [&] {
          if (outcome.ending != Ending::kConverted) outcome.ending = Ending::kFailed;
          const std::string input = items[work[i]].input;
          outcome.messages = DiagnosticText(FileMemoryDiagnostic(catalog, input, "RunJob()"), catalog, program);
        });
    bytesDone += items[work[i]].size;
    ++filesDone;
  };
  hooks.ended = [&](std::size_t i) {
    Outcome& outcome = outcomes[i];
    if (!outcome.messages.empty()) {
      display.Clear();
      Guarded([&] { WriteText(stderr, outcome.messages); }, [] {});
      std::fflush(stderr);
    }
    if (outcome.ending == Ending::kConverted) ++converted;
    if (outcome.ending == Ending::kFailed) ++failed;
    outcome = Outcome{};  // its texts are let go as soon as they are printed
  };
  hooks.tick = [&] {
    progress.filesDone = filesDone;
    progress.bytesDone = bytesDone;
    progress.elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Guarded([&] { display.Draw(progress); }, [] {});
  };
  hooks.stop = [] { return InterruptRequested(); };
  // A job holds at most two files open at once (its input or the score it
  // looks into, and the score it writes): no more jobs at once than the
  // limit on open files lets have theirs.
  const unsigned wanted = invocation.jobs != 0 ? invocation.jobs : UsableProcessors();
  const unsigned threads = std::min(wanted, JobsTheOpenFilesAllow(2));
  RunJobs(work.size(), threads, hooks);

  display.Clear();
  const bool interrupted = InterruptRequested();
  Guarded(
      [&] {
        WriteText(stderr, SummaryLine(program, items.size(), converted, failed, work.size() - converted - failed,
                                      plan.update ? std::optional<uint64_t>(counts.upToDate) : std::nullopt));
      },
      [] {});
  std::fflush(stderr);
  if (interrupted) return 130;
  return failed == 0 && converted == work.size() ? 0 : 1;
}

}  // namespace

int RunCollection(const Plan& plan, const Invocation& invocation, const zelk::Catalog& catalog,
                  const zelk::detail::UnwindlessEnd& unwindless) {
  Counts counts;
  for (const Item& item : plan.items) ++(item.upToDate ? counts.upToDate : counts.work);
#if defined(__cpp_exceptions)
  // Memory that runs out before the files start (a plan of millions of
  // them) or after they end: said so, and the summary of what was done.
  try {
    return RunItems(plan, invocation, catalog, unwindless, counts);
  } catch (const std::bad_alloc&) {
    // The files not converted failed for want of memory.
    const std::string& program = invocation.home.programName;
    Guarded(
        [&] {
          WriteText(stderr, DiagnosticText(MemoryDiagnostic("RunCollection()"), catalog, program) +
                                SummaryLine(program, plan.items.size(), counts.converted,
                                            counts.work - counts.converted, 0,
                                            plan.update ? std::optional<uint64_t>(counts.upToDate) : std::nullopt));
        },
        [] { std::fputs("Memory Exhaust!!\n", stderr); });
    std::fflush(stderr);
    return InterruptRequested() ? 130 : 1;
  }
#else
  return RunItems(plan, invocation, catalog, unwindless, counts);
#endif
}
