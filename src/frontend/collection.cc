// The collection run: the names planned into files and the names of their
// scores, each file converted on a worker thread, the ends reported in the
// order of the files, the summary.

#include "frontend/collection.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <zelk/zelk.h>

#include "frontend/compose_path.h"
#include "frontend/diagnostics.h"
#include "frontend/job_pool.h"
#include "frontend/progress.h"
#include "frontend/run_options.h"
#include "messages/catalog.h"
#include "messages/message_format.h"
#include "messages/message_keys.h"
#include "platform/collection_host.h"
#include "platform/host_files.h"
#include "platform/input_bytes.h"

using zelk::detail::FormatMessage;
using zelk::detail::Key;

CollectionOptions collectionOptions;

bool IsMidiFileName(std::string_view name) {
  for (std::string_view extension : {".mid", ".midi", ".kar", ".rmi"}) {
    if (name.size() < extension.size()) continue;
    std::string_view end = name.substr(name.size() - extension.size());
    bool same = true;
    for (std::size_t i = 0; i < end.size() && same; ++i)
      same = (end[i] >= 'A' && end[i] <= 'Z' ? end[i] - 'A' + 'a' : end[i]) == extension[i];
    if (same) return true;
  }
  return false;
}

uint64_t DefaultScoreLimit(uint64_t inputBytes) {
  const uint64_t floor = uint64_t{1} << 30;
  if (inputBytes > (UINT64_MAX >> 6)) return UINT64_MAX;
  return inputBytes * 64 > floor ? inputBytes * 64 : floor;
}

namespace {

bool IsStandardStream(const char* name) { return name[0] == '-' && name[1] == '\0'; }

// A name given as the input that stands for a directory: as typed, or with
// the ".mid" that the naming rules add (so "zelk x" with a directory x.mid).
bool NamesDirectoryInput(const char* name, std::string& directory) {
  if (IsStandardStream(name)) return false;
  for (const std::string& candidate : {HostPath(name), HostPath(ComposePath(name, name, "*.mid", 1))}) {
    if (IsDirectory(candidate.c_str())) {
      directory = candidate;
      return true;
    }
  }
  return false;
}

// A directory path without its final separators ("/" itself stays), so
// that a name inside it is the path, a separator and the name.
std::string Trimmed(std::string path) {
  while (path.size() > 1 && IsDirectorySeparator(path.back())) path.pop_back();
  return path;
}

std::string Join(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  return IsDirectorySeparator(directory.back()) ? directory + name : directory + kDirectorySeparator + name;
}

// Where the last separator of `path` is, or npos.
std::size_t LastSeparator(const std::string& path) {
  for (std::size_t i = path.size(); i > 0; --i)
    if (IsDirectorySeparator(path[i - 1])) return i - 1;
  return std::string::npos;
}

// One name of the command line, which gives one item (a file) or many (a
// directory's walk).
struct Source {
  const char* typed = nullptr;  // the name as typed
  std::string outDirectory;     // where its scores go: a host path without final "/", or "" (here)
  std::size_t rootLength = 0;   // a walk: the length of its root's path, which begins every input's path
  bool walk = false;
};

// One file of the collection, or one entry that cannot be converted. A
// collection of a million files keeps a million of these from the start, so
// each holds only what cannot be made again: the score's name is made from
// the input's when it is needed (ScoreOf).
struct Item {
  std::string input;    // the name the input is opened by: a walk's host path, or the name given, composed
  uint64_t size = 0;    // input bytes, for the progress line
  uint32_t source = 0;  // index of its Source
  std::string failure;  // a diagnostic found while planning (an entry that cannot be read): reported instead
};

// The host path of an item's score: the input's path below its walk's root,
// or the score name of a one-file run of the name given, under the source's
// output directory; the last component named as a one-file run names it.
std::string ScoreOf(const Item& item, const Source& source) {
  if (!source.walk) return Join(source.outDirectory, HostPath(ComposePath("", source.typed, "*.zlk", 0)));
  std::string below = item.input.substr(source.rootLength);
  if (!below.empty() && IsDirectorySeparator(below.front())) below.erase(0, 1);
  const std::size_t slash = LastSeparator(below);
  const std::size_t leaf = slash == std::string::npos ? 0 : slash + 1;
  return Join(source.outDirectory, below.substr(0, leaf) + ComposePath("", below.c_str() + leaf, "*.zlk", 0));
}

// How one item ended.
enum class Ending : uint8_t { kConverted, kFailed, kNotConverted };

struct Outcome {
  Ending ending = Ending::kNotConverted;
  std::string messages;  // what goes to standard error for it: notices and diagnostics
};

// The texts of one run, from the catalog, which is read-only once loaded:
// safe to use from every thread.
class Texts {
 public:
  explicit Texts(const zelk::Catalog& loaded) : catalog(loaded) {}
  const zelk::Catalog& catalog;
  std::string program = options.programName != nullptr ? options.programName : "zelk";

  std::string Format(const char* key, std::initializer_list<const char*> args) const {
    return FormatMessage(catalog.Text(key).c_str(), args);
  }
  // An open diagnostic for the input or the score, as the one-file run
  // prints it.
  std::string OpenFailure(bool input, const std::string& path, const std::string& reason) const {
    const char* key = input ? Key("MSG_ZELK_C_ERR_INFILEOPEN") : Key("MSG_ZELK_C_ERR_OUTFILEOPEN");
    if (catalog.Find(key) == nullptr) key = Key("MSG_ZELK_C_ERR_FILEOPEN");
    return Format(key, {program.c_str(), path.c_str(), reason.c_str()});
  }
  std::string Reason(const char* key) const { return catalog.Text(key); }
};

// --- Planning: the items in the order of the names, a directory's files
// in the order of their names, depth first.

class Planner {
 public:
  Planner(const Texts& texts, std::vector<Source>& sources, std::vector<Item>& items)
      : texts_(texts), sources_(sources), items_(items) {}

  // Every MIDI file under `root` (named `typed`), the scores mirrored under
  // `outRoot` ("" for the current directory).
  void AddDirectory(const char* typed, const std::string& root, const std::string& outRoot) {
    outIdentity_ = outRoot.empty() ? FileIdentity{} : IdentityOf(outRoot);
    const std::string top = Trimmed(root);
    sources_.push_back(Source{typed, Trimmed(outRoot), top.size(), true});
    Walk(top);
  }

  // One file named on the command line: its score where a one-file run of
  // that name puts it, or under `outRoot`.
  void AddFile(const char* name, const std::string& outRoot) {
    sources_.push_back(Source{name, Trimmed(outRoot), 0, false});
    Item item;
    if (IsStandardStream(name)) {
      item.failure = texts_.OpenFailure(true, name, texts_.Reason(Key("MSG_ZELK_C_OPENINFILE_NOTFILE")));
    } else {
      item.input = ComposePath(name, name, "*.mid", 1);
      item.size = SizeOf(HostPath(item.input));
    }
    Add(std::move(item));
  }

  // Two inputs whose scores have one name ("a.mid" and "a.kar"): the later
  // one is refused, so that neither score is lost. Found once all are
  // planned, by sorting the hashes of the score names.
  void RefuseSharedScores() {
    std::vector<std::pair<std::size_t, uint32_t>> hashes;
    for (uint32_t i = 0; i < items_.size(); ++i)
      if (items_[i].failure.empty()) hashes.emplace_back(std::hash<std::string>{}(Score(i)), i);
    std::sort(hashes.begin(), hashes.end());
    for (std::size_t run = 0, end; run < hashes.size(); run = end) {
      for (end = run + 1; end < hashes.size() && hashes[end].first == hashes[run].first;) ++end;
      for (std::size_t later = run + 1; later < end; ++later) {
        const std::string score = Score(hashes[later].second);
        for (std::size_t earlier = run; earlier < later; ++earlier) {
          if (!items_[hashes[earlier].second].failure.empty() || Score(hashes[earlier].second) != score) continue;
          items_[hashes[later].second].failure =
              texts_.OpenFailure(false, score, texts_.Reason(Key("MSG_ZELK_C_OPENOUTFILE_TAKEN")));
          break;
        }
      }
    }
  }

 private:
  std::string Score(uint32_t i) const { return ScoreOf(items_[i], sources_[items_[i].source]); }

  void Walk(const std::string& directory) {
    std::vector<DirectoryEntry> entries;
    int error = 0;
    if (!ListDirectory(directory, entries, error)) {
      Item item;
      item.input = directory;
      item.failure = texts_.OpenFailure(true, directory, SystemReason(error));
      Add(std::move(item));
      return;
    }
    for (const DirectoryEntry& entry : entries) {
      const std::string path = Join(directory, entry.name);
      switch (entry.kind) {
        case EntryKind::kDirectory:
          // The scores' own directory inside the tree holds no input.
          if (outIdentity_.known && IdentityOf(path) == outIdentity_) break;
          Walk(path);
          break;
        case EntryKind::kLinkToDirectory: break;  // never followed: a link back up would loop
        case EntryKind::kFile:
        case EntryKind::kOther:
        case EntryKind::kBroken: {
          if (!IsMidiFileName(entry.name)) break;
          Item item;
          item.input = path;
          item.size = entry.size;
          if (entry.kind == EntryKind::kOther) {
            // A named pipe would wait for a writer; a device has no end.
            item.failure = texts_.OpenFailure(true, path, texts_.Reason(Key("MSG_ZELK_C_OPENINFILE_NOTFILE")));
          } else if (entry.kind == EntryKind::kBroken) {
            item.failure = texts_.OpenFailure(true, path, SystemReason(entry.error));
          }
          Add(std::move(item));
          break;
        }
      }
    }
  }

  void Add(Item item) {
    item.source = static_cast<uint32_t>(sources_.size() - 1);
    items_.push_back(std::move(item));
  }

  const Texts& texts_;
  std::vector<Source>& sources_;
  std::vector<Item>& items_;
  FileIdentity outIdentity_;
};

// --- Converting one item, on a worker thread.

std::string DirectoryPart(const std::string& path) {
  const std::size_t slash = LastSeparator(path);
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

struct Convertor {
  const Texts& texts;
  zelk::Options switches;  // -D, -W, -M, -V, -$ of this run
  bool limitGiven;
  uint64_t limit;
  bool durable;

  Outcome Convert(const Item& item, const Source& source) const {
    Outcome outcome;
    outcome.ending = Ending::kFailed;
    if (!item.failure.empty()) {
      outcome.messages = item.failure;
      return outcome;
    }
    const char* program = texts.program.c_str();
    // Every message names the input as it is opened, in this host's form.
    const std::string inputPath = source.walk ? item.input : HostPath(item.input);
    const char* shown = inputPath.c_str();
    int error = 0;
    std::FILE* stream = nullptr;
    // A walk's input is a host path; a name given goes through HostPath, as
    // in the one-file run.
    if (source.walk) {
      stream = OpenInputAt(item.input, error);
    } else {
      stream = OpenHostInput(item.input.c_str(), error);
    }
    if (stream == nullptr) {
      outcome.messages = texts.OpenFailure(true, shown, SystemReason(error));
      return outcome;
    }
    if (switches.verbose) outcome.messages += texts.Format(Key("MSG_ZELK_C_OPENINFILE"), {shown});
    InputBytes bytes;
    const bool loaded = LoadInputBytes(stream, bytes);
    std::fclose(stream);
    std::unique_ptr<InputBytes, void (*)(InputBytes*)> release(&bytes, [](InputBytes* b) { ReleaseInputBytes(*b); });
    if (!loaded) {
      outcome.messages += texts.Format(Key("MSG_ZELK_C_ERR_MEMORY"), {program, "OpenInFile()"});
      return outcome;
    }
    if (!zelk::HasMidiHeader(std::span<const uint8_t>(bytes.data, bytes.size))) {
      const std::string detail = texts.Reason(Key("MSG_ZELK_C_OPENINFILE_NOTSMF"));
      outcome.messages += texts.Format(Key("MSG_ZELK_C_ERR_OTHER"), {program, shown, detail.c_str()});
      return outcome;
    }
    // The refusals of the one-file run, for each score.
    const std::string scorePath = ScoreOf(item, source);
    const FileIdentity scoreIdentity = IdentityOf(scorePath);  // mostly none: a first run
    if (scoreIdentity.known && scoreIdentity == IdentityOf(inputPath)) {
      outcome.messages += texts.OpenFailure(false, scorePath, texts.Reason(Key("MSG_ZELK_C_OPENOUTFILE_ISINPUT")));
      return outcome;
    }
    if (scoreIdentity.known && StartsAsMidiFile(scorePath)) {
      outcome.messages += texts.OpenFailure(false, scorePath, texts.Reason(Key("MSG_ZELK_C_OPENOUTFILE_ISMIDI")));
      return outcome;
    }
    PendingScore score;
    if (!MakeDirectories(DirectoryPart(scorePath), error) || !BeginScore(scorePath, score, error)) {
      outcome.messages += texts.OpenFailure(false, scorePath, SystemReason(error));
      return outcome;
    }
    if (switches.verbose) outcome.messages += texts.Format(Key("MSG_ZELK_C_OPENOUTFILE"), {scorePath.c_str()});

    zelk::Options own = switches;
    own.inputName = inputPath;
    own.outputName = scorePath;
    const uint64_t bound = limitGiven ? limit : DefaultScoreLimit(bytes.size);
    uint64_t written = 0;
    bool interrupted = false, overLimit = false;
    int writeError = 0;
    const zelk::Sink sink = [&](std::string_view piece) {
      if (InterruptRequested()) return !(interrupted = true);
      if (bound != 0 && piece.size() > bound - written) return !(overLimit = true);
      if (std::fwrite(piece.data(), 1, piece.size(), score.stream) != piece.size()) {
        writeError = errno != 0 ? errno : EIO;
        return false;
      }
      written += piece.size();
      return true;
    };
    const zelk::Result result = zelk::Convert(std::span<const uint8_t>(bytes.data, bytes.size), own, sink);

    if (result.status == zelk::Status::kSinkStopped || result.status == zelk::Status::kWriteError) {
      DiscardScore(score);
      if (interrupted) {
        outcome.ending = Ending::kNotConverted;
      } else if (overLimit) {
        const std::string size = ExactSize(bound);
        outcome.messages += texts.Format(Key("MSG_ZELK_C_ERR_SCORELIMIT"), {program, shown, size.c_str()});
      } else {
        const char* reason = SystemReason(writeError != 0 ? writeError : EIO);
        outcome.messages += texts.Format(Key("MSG_ZELK_C_ERR_FILEWRITE"), {program, scorePath.c_str(), reason});
      }
      return outcome;
    }
    // A file cut short keeps the score up to the fault, as the one-file run
    // leaves it.
    if (!CommitScore(score, durable, error)) {
      outcome.messages +=
          texts.Format(Key("MSG_ZELK_C_ERR_FILEWRITE"), {program, scorePath.c_str(), SystemReason(error)});
      return outcome;
    }
    if (result.status == zelk::Status::kFatal) {
      outcome.messages += zelk::FormatDiagnostic(result, texts.catalog, texts.program);
      return outcome;
    }
    outcome.ending = Ending::kConverted;
    return outcome;
  }
};

// --- The progress line on standard error, when it is a terminal.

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
    WriteText(stderr, "\r" + std::string(drawn_, ' ') + "\r");
    drawn_ = 0;
  }

 private:
  bool shown_;
  std::size_t drawn_ = 0;
};

}  // namespace

bool IsCollectionRun() {
  if (collectionOptions.each) return true;
  std::string directory;
  return options.argCount >= 2 && NamesDirectoryInput(options.argSlots[1], directory);
}

int RunCollection() {
  const Texts texts(LoadedMessages());
  std::vector<Source> sources;
  std::vector<Item> items;
  Planner planner(texts, sources, items);

  // Where the scores go: -O with --each; the second name, or -O, after a
  // directory. It must be a directory, or not yet exist.
  const char* outName = nullptr;
  if (collectionOptions.each) {
    if (collectionOptions.names.empty()) PrintHelp();
    outName = options.outName;
  } else {
    outName = options.argCount == 3 ? options.argSlots[2] : options.outName;
  }
  std::string outRoot;
  if (outName != nullptr) {
    outRoot = IsStandardStream(outName) ? std::string(outName) : HostPath(outName);
    if (IsStandardStream(outName) || (FileExists(outRoot.c_str()) && !IsDirectory(outRoot.c_str())))
      ErrFileOpen(FileRole::kOutput, outName, SystemReason(ENOTDIR));
  }

  for (const char* name :
       collectionOptions.each ? collectionOptions.names : std::vector<const char*>{options.argSlots[1]}) {
    std::string directory;
    if (NamesDirectoryInput(name, directory)) planner.AddDirectory(name, directory, outRoot);
    else planner.AddFile(name, outRoot);
  }
  planner.RefuseSharedScores();

  Convertor convertor{texts, options.conversion, collectionOptions.scoreLimitGiven, collectionOptions.scoreLimit,
                      collectionOptions.durable};
  convertor.switches.catalog = &texts.catalog;

  Progress progress;
  progress.filesTotal = items.size();
  for (const Item& item : items) progress.bytesTotal += item.size;
  std::vector<Outcome> outcomes(items.size());
  std::atomic<uint64_t> filesDone{0}, bytesDone{0};
  uint64_t converted = 0, failed = 0;
  ProgressDisplay display(StandardErrorIsTerminal());
  const auto start = std::chrono::steady_clock::now();

  CatchInterrupts();
  JobPoolHooks hooks;
  hooks.run = [&](std::size_t i) {
    outcomes[i] = convertor.Convert(items[i], sources[items[i].source]);
    bytesDone += items[i].size;
    ++filesDone;
  };
  hooks.ended = [&](std::size_t i) {
    Outcome& outcome = outcomes[i];
    if (!outcome.messages.empty()) {
      display.Clear();
      WriteText(stderr, outcome.messages);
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
    display.Draw(progress);
  };
  hooks.stop = [] { return InterruptRequested(); };
  const unsigned threads = collectionOptions.jobs != 0 ? collectionOptions.jobs : UsableProcessors();
  RunJobs(items.size(), threads, hooks);

  display.Clear();
  const bool interrupted = InterruptRequested();
  const std::string summary =
      SummaryLine(texts.program, items.size(), converted, failed, items.size() - converted - failed);
  WriteText(stderr, summary);
  std::fflush(stderr);
  if (interrupted) return 130;
  return failed == 0 && converted == items.size() ? 0 : 1;
}
