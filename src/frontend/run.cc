// The run sequence: home, catalog, command line, plan, the jobs, and what
// is printed at the end.

#include "frontend/run.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "frontend/collection.h"
#include "frontend/invocation.h"
#include "frontend/usage.h"
#include "job/diagnostics.h"
#include "job/job.h"
#include "job/plan.h"
#include "messages/catalog.h"
#include "messages/message_keys.h"
#include "platform/host_customs.h"
#include "platform/host_paths.h"
#include "platform/library_host.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "zelk/zelk.h"

using zelk::detail::Key;

namespace {

// What a build without exceptions (the WebAssembly one) does when a
// conversion ends early: it cannot come back, so its diagnostic is printed
// here and the process ends.
struct UnwindlessContext {
  const zelk::Catalog* catalog;
  const std::string* programName;
};

[[noreturn]] void EndUnwinding(const zelk::Result& result, const void* context) {
  const auto* own = static_cast<const UnwindlessContext*>(context);
  WriteText(stderr, DiagnosticText(result.diagnostic, *own->catalog, *own->programName));
  std::fflush(nullptr);
  EndProcess(1);
}

int PrintDiagnostic(const zelk::Diagnostic& diagnostic, const zelk::Catalog& catalog, const std::string& program) {
  WriteText(stderr, DiagnosticText(diagnostic, catalog, program));
  std::fflush(stderr);
  return 1;
}

// The help, the version or a diagnostic that ends the run before any file.
int End(const EarlyEnd& end, const zelk::Catalog& catalog, const std::string& program) {
  switch (end.kind) {
    case EarlyEnd::Kind::kHelp: return PrintHelp(catalog, program) ? end.status : 1;
    case EarlyEnd::Kind::kVersion: return PrintVersion(program) ? end.status : 1;
    case EarlyEnd::Kind::kDiagnostic: return PrintDiagnostic(end.diagnostic, catalog, program);
    case EarlyEnd::Kind::kNone: break;
  }
  return 0;
}

}  // namespace

namespace {

// The run once the catalog is loaded; `stage` says what it is doing, for a
// want of memory; `verbose`: -V was given; `unwindless`: a conversion's
// early end in a build without exceptions.
int RunLoaded(int argc, char** argv, const Home& home, const zelk::Catalog& catalog,
              const zelk::detail::UnwindlessEnd& unwindless, const char*& stage, bool& verbose) {
  stage = "ParseOptions()";
  const ParsedCommandLine parsed = ParseCommandLine(argc, argv, home, catalog);
  if (parsed.end.kind != EarlyEnd::Kind::kNone) return End(parsed.end, catalog, home.programName);
  const Invocation& invocation = parsed.invocation;
  verbose = invocation.request.conversion.verbose;
  stage = "MakePlan()";
  const Plan plan = MakePlan(invocation.request, catalog);
  if (plan.end.kind != EarlyEnd::Kind::kNone) return End(plan.end, catalog, home.programName);
  // The passes of one large file on every processor the process may use
  // (or on -j threads); a collection already keeps them busy with files,
  // one on each. A test hook: with ZELK_PASSES_SIDE_BY_SIDE set, the passes
  // of every file, however small, go side by side on four threads, in a
  // collection run too, so that the tests and the comparison of scores
  // check that nothing changes.
  const char* sideBySide = std::getenv("ZELK_PASSES_SIDE_BY_SIDE");
  if (sideBySide != nullptr && *sideBySide != '\0') {
    zelk::SetPassThreads(4, 0);
  } else if (!plan.collection) {
    zelk::SetPassThreads(invocation.jobs != 0 ? invocation.jobs : UsableProcessors());
  }
  stage = "RunJob()";
  if (plan.collection) return RunCollection(plan, invocation, catalog, unwindless);

  // One file: the notices as they come, the diagnostic at the end.
  JobSettings settings;
  settings.catalog = &catalog;
  settings.switches = invocation.request.conversion;
  settings.unwindless = unwindless;
  const JobOutcome outcome = RunJob(JobOf(plan, 0), settings, [](const std::string& text) {
    WriteText(stderr, text);
    std::fflush(stderr);
  });
  if (!outcome.diagnostic.key.empty()) return PrintDiagnostic(outcome.diagnostic, catalog, home.programName);
  return outcome.ending == Ending::kConverted ? 0 : 1;
}

// What follows the run's own output: without its catalog every text was
// "Message undefined (KEY)", and one line says where the catalog was looked
// for (on Windows, where a zelk.dat left behind is the common mistake);
// started from Explorer, the window closes with the program, so after a
// failure (or the help of a double click) it waits for a key, and what went
// wrong can be read.
int AfterTheRun(int status, const Home& home, const zelk::Catalog& catalog, const std::string& catalogPath,
                bool verbose) {
  if (kWindowsCustoms && !catalogPath.empty() && !catalog.ok() && (status != 0 || verbose)) {
    WriteText(stderr, home.programName + ": no message catalog: zelk.dat was looked for as " +
                          Printable(HostPath(catalogPath)) + "\n");
    std::fflush(stderr);
  }
  if (status != 0 && home.ownConsole) {
    std::fflush(stdout);
    WriteText(stderr, catalog.Text(Key("MSG_ZELK_C_PRESSKEY")));
    std::fflush(stderr);
    WaitForKey();
  }
  return status;
}

}  // namespace

int RunZelk(int argc, char** argv) {
  Home home;
  zelk::Catalog catalog;
  std::string catalogPath;
  const char* stage = "ResolveHome()";
  bool verbose = false;
  int status = 1;
#if defined(__cpp_exceptions)
  // Memory that runs out where no step of the run looks for it (a plan of
  // millions of names, a command line as long as the system allows) ends
  // the run with the memory diagnostic, never with an abort.
  try {
#endif
    home = ResolveHome(argc, argv);
    stage = "LoadMessages()";
    catalogPath = CatalogPath(home);
    if (!LoadCatalogInto(catalogPath.c_str(), catalog)) return 1;
    const UnwindlessContext unwindless{&catalog, &home.programName};
    status = RunLoaded(argc, argv, home, catalog, zelk::detail::UnwindlessEnd{EndUnwinding, &unwindless}, stage, verbose);
#if defined(__cpp_exceptions)
  } catch (const std::bad_alloc&) {
    try {
      status = PrintDiagnostic(MemoryDiagnostic(stage), catalog, home.programName);
    } catch (const std::bad_alloc&) {
      std::fputs("Memory Exhaust!!\n", stderr);
      return 1;
    }
  }
#endif
  return AfterTheRun(status, home, catalog, catalogPath, verbose);
}
