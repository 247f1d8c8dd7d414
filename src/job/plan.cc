// The plan of a run: the names composed, a directory walked, the jobs.
#include "job/plan.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <functional>
#include <initializer_list>
#include <map>
#include <utility>

#include "job/compose_path.h"
#include "job/diagnostics.h"
#include "messages/message_format.h"
#include "messages/message_keys.h"
#include "platform/directory_walk.h"
#include "platform/host_customs.h"
#include "platform/host_error.h"
#include "platform/host_paths.h"
#include "platform/score_files.h"

using zelk::detail::Key;
using zelk::detail::FormatMessage;

namespace {

// Whether `name` ends in one of `extensions` (lower case), letters of any case.
bool EndsWithExtension(std::string_view name, std::initializer_list<std::string_view> extensions) {
  for (std::string_view extension : extensions) {
    if (name.size() < extension.size()) continue;
    std::string_view end = name.substr(name.size() - extension.size());
    bool same = true;
    for (std::size_t i = 0; i < end.size() && same; ++i)
      same = (end[i] >= 'A' && end[i] <= 'Z' ? end[i] - 'A' + 'a' : end[i]) == extension[i];
    if (same) return true;
  }
  return false;
}

}  // namespace

bool IsMidiFileName(std::string_view name) { return EndsWithExtension(name, {".mid", ".midi", ".kar", ".rmi"}); }

bool IsScoreFileName(std::string_view name) { return EndsWithExtension(name, {".zlk"}); }

namespace {

bool IsStandardStream(std::string_view name) { return name == "-"; }

// The extensions the naming rules add: the input's and the output's, by
// the direction of the run.
const char* InputExtension(bool toMidi) { return toMidi ? "*.zlk" : "*.mid"; }
const char* OutputExtension(bool toMidi) { return toMidi ? "*.mid" : "*.zlk"; }

// --- The one-file run's names.

// An output name that is a directory, or ends in a separator, receives the
// default score name inside it, as cp and mv do: the input's last component
// with its extension replaced by ".zlk".
std::string ScoreInDirectory(const std::string& directory, const std::string& input, bool toMidi) {
  std::string dir = directory;
  if (!EndsInSeparator(dir.c_str())) dir += '\\';
  return ComposePath(dir.c_str(), input.c_str(), OutputExtension(toMidi), 0);
}

bool NamesDirectory(const std::string& name) { return EndsInSeparator(name.c_str()) || IsDirectory(name.c_str()); }

// One name A: the score is A's last component in the current directory, its
// extension replaced by ".zlk", unless -O names it. Two, A and B: the score
// is B, with ".zlk" added when its last component has no extension. A score
// name that is a directory, or ends in "/" or "\\", stands for the default
// score name inside that directory. "-" stays "-": standard output, which is
// also where the score of standard input goes when no other name is given.
std::string OneFileScore(const Request& request) {
  const std::string& first = request.names[0];
  const bool toMidi = request.toMidi;
  std::string score;
  if (request.names.size() == 2) {
    const std::string& second = request.names[1];
    if (IsStandardStream(second)) score = "-";
    // A device or a named pipe (/dev/null) is written to as it is named.
    else if (IsOtherFile(second.c_str())) score = second;
    else if (NamesDirectory(second)) score = ScoreInDirectory(second, first, toMidi);
    else score = ComposePath(second.c_str(), second.c_str(), OutputExtension(toMidi), 1);
  } else if (request.outGiven) {
    if (IsStandardStream(request.outName) || !NamesDirectory(request.outName)) return request.outName;
    score = ScoreInDirectory(request.outName, first, toMidi);
  } else {
    score = IsStandardStream(first) ? std::string("-") : ComposePath("", first.c_str(), OutputExtension(toMidi), 0);
  }
  if (!IsStandardStream(score) && IsDirectory(score.c_str())) score = ScoreInDirectory(score, first, toMidi);
  return score;
}

// --- A collection's names.

// A name given as the input that stands for a directory: as typed, or with
// the ".mid" that the naming rules add (so "zelk x" with a directory x.mid).
bool NamesDirectoryInput(const std::string& name, std::string& directory, bool toMidi) {
  if (IsStandardStream(name)) return false;
  for (const std::string& candidate :
       {HostPath(name), HostPath(ComposePath(name.c_str(), name.c_str(), InputExtension(toMidi), 1))}) {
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

// The host path of a collection item's score: the input's path below its
// walk's root, or the score name of a one-file run of the name given, under
// the source's output directory; the last component named as a one-file run
// names it.
// The score name of a walk's file named `leaf`, as the naming rules make
// it. The rules take "\\" for a separator, as the system does on Windows;
// elsewhere it is part of a name ("a\\b.mid" beside "b.mid"), and is kept
// so, in place of a byte the rules leave alone.
std::string LeafScoreName(std::string leaf, bool toMidi) {
  constexpr char kStandIn = '\x01';
  const bool kept = !IsDirectorySeparator('\\') && leaf.find('\\') != std::string::npos &&
                    leaf.find(kStandIn) == std::string::npos;
  if (kept) std::replace(leaf.begin(), leaf.end(), '\\', kStandIn);
  std::string name = ComposePath("", leaf.c_str(), OutputExtension(toMidi), 0);
  if (kept) std::replace(name.begin(), name.end(), kStandIn, '\\');
  return name;
}

std::string ScoreOf(const Item& item, const Source& source) {
  if (source.kind == Source::Kind::kOneFile) return source.score;
  if (source.kind == Source::Kind::kNamed)
    return Join(source.outDirectory, HostPath(ComposePath("", source.typed.c_str(), OutputExtension(source.toMidi), 0)));
  std::string below = item.input.substr(source.rootLength);
  if (!below.empty() && IsDirectorySeparator(below.front())) below.erase(0, 1);
  const std::size_t slash = LastSeparator(below);
  const std::size_t leaf = slash == std::string::npos ? 0 : slash + 1;
  return Join(source.outDirectory, below.substr(0, leaf) + LeafScoreName(below.substr(leaf), source.toMidi));
}

// The input of a collection item as the system knows it and messages show
// it: a walk's host path as it is, a name given through the host's naming.
std::string InputHostPath(const Item& item, const Source& source) {
  return source.kind == Source::Kind::kWalk ? item.input : HostPath(item.input);
}

// The number written from `text` at `at` up to `end`, in decimal with an
// optional "-"; false when that is not all there is.
bool NumberAt(std::string_view text, std::size_t at, char end, int64_t& number) {
  const std::size_t stop = text.find(end, at);
  if (stop == std::string_view::npos) return false;
  const char* first = text.data() + at;
  const char* last = text.data() + stop;
  const auto [next, error] = std::from_chars(first, last, number);
  return error == std::errc() && next == last && stop > at;
}

// A score whole as a run wrote it, told by its own end: the last line of its
// last track, "N\t@E" (with trace entries between them under -$), where N
// is the number of tracks its header gives, or 17, the passes of a format 0
// file, when that says fewer. A run killed while it wrote, or ended by a
// fault, leaves a score that ends anywhere else. A score without a track (a
// header that gives none, a format without passes) cannot be told from one
// cut before its first track, and is never taken as whole.
bool ScoreIsWhole(const std::string& score, uint64_t size) {
  constexpr std::size_t kHead = std::size_t{64} << 10, kTail = std::size_t{4} << 10;
  constexpr std::string_view kTracks = ";\tConverted by ZELK\r\n;\tNumber of track : ", kEnd = "@E\r\n\r\n";
  std::string head, tail;
  if (!ReadFilePart(score, 0, kHead, head)) return false;
  const std::size_t said = head.find(kTracks);
  int64_t tracks = 0, last = 0;
  if (said == std::string::npos || !NumberAt(head, said + kTracks.size(), '\r', tracks)) return false;
  if (!ReadFilePart(score, size > kTail ? size - kTail : 0, kTail, tail)) return false;
  if (tail.size() < kEnd.size() || tail.compare(tail.size() - kEnd.size(), kEnd.size(), kEnd) != 0) return false;
  const std::size_t lineEnd = tail.size() - 4;
  const std::size_t before = tail.rfind("\r\n", lineEnd - 1);
  if (before == std::string::npos || !NumberAt(tail, before + 2, '\t', last)) return false;
  return last >= 1 && (last == tracks || (last == 17 && tracks < 17));
}

// The items in the order of the names, a directory's files in the order of
// their names, depth first.
class Planner {
 public:
  Planner(const zelk::Catalog& catalog, Plan& plan) : catalog_(catalog), plan_(plan) {}

  // Every MIDI file under `root` (named `typed`), the scores mirrored under
  // `outRoot` ("" for the current directory).
  void AddDirectory(const std::string& typed, const std::string& root, const std::string& outRoot) {
    outIdentity_ = outRoot.empty() ? FileIdentity{} : IdentityOf(outRoot);
    const std::string top = Trimmed(root);
    Source source;
    source.kind = Source::Kind::kWalk;
    source.toMidi = plan_.toMidi;
    source.typed = typed;
    source.outDirectory = Trimmed(outRoot);
    source.rootLength = top.size();
    source.freshOutput = IsFresh(outRoot);
    plan_.sources.push_back(std::move(source));
    Walk(top);
  }

  // One file named with --each: its score where a one-file run of that
  // name puts it, or under `outRoot`.
  void AddFile(const std::string& name, const std::string& outRoot) {
    AddNamedSource(name, outRoot);
    Item item;
    FileTime modified;
    bool known = false;
    if (IsStandardStream(name)) {
      item.failure = Refusal(name, Key("MSG_ZELK_C_OPENINFILE_NOTFILE"));
    } else {
      item.input = ComposePath(name.c_str(), name.c_str(), InputExtension(plan_.toMidi), 1);
      known = ModifiedTime(HostPath(item.input), modified, &item.size);
    }
    Add(std::move(item), known ? &modified : nullptr);
  }

  // A pattern of --each that matches no name, named in its place.
  void AddUnmatched(const std::string& pattern, const std::string& outRoot) {
    AddNamedSource(pattern, outRoot);
    Item item;
    item.failure = Refusal(pattern, Key("MSG_ZELK_C_OPENINFILE_NOMATCH"));
    Add(std::move(item));
  }

  // Two inputs whose scores have one name ("a.mid" and "a.kar"), or two
  // names that the output directory's file system takes for one ("a.mid"
  // and "A.MID" on FAT): the later one is refused, naming the earlier, so
  // that neither score is lost. Found once all are planned, by sorting the
  // hashes of the score names with their letters in one case: only inputs
  // of one hash have their names compared, and only names that differ in
  // case alone have their directory asked how it takes them.
  void RefuseSharedScores() {
    std::vector<Item>& items = plan_.items;
    std::vector<std::pair<std::size_t, uint32_t>> hashes;
    for (uint32_t i = 0; i < items.size(); ++i)
      if (items[i].failure.key.empty()) hashes.emplace_back(std::hash<std::string>{}(Folded(Score(i))), i);
    std::sort(hashes.begin(), hashes.end());
    std::vector<uint32_t> twice;  // items that are an earlier one's file again
    for (std::size_t i = 1; i < hashes.size(); ++i) {
      const uint32_t later = hashes[i].second;
      for (std::size_t j = i; j > 0 && hashes[j - 1].first == hashes[i].first; --j) {
        const uint32_t earlier = hashes[j - 1].second;
        if (!items[earlier].failure.key.empty() || !OneScore(Score(earlier), Score(later))) continue;
        // One file named twice (--each m/a.mid m): converted once.
        const FileIdentity input = IdentityOf(Shown(later));
        if (input.known && input == IdentityOf(Shown(earlier))) {
          twice.push_back(later);
          break;
        }
        items[later].failure = Taken(later, earlier);
        items[later].upToDate = false;  // the score it found is another input's
        break;
      }
    }
    if (twice.empty()) return;
    std::vector<bool> dropped(items.size(), false);
    for (const uint32_t i : twice) dropped[i] = true;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (dropped[i]) continue;
      if (kept != i) items[kept] = std::move(items[i]);
      ++kept;
    }
    items.resize(kept);
  }

 private:
  std::string Score(uint32_t i) const { return ScoreOf(plan_.items[i], plan_.sources[plan_.items[i].source]); }

  // `name` with its ASCII letters in lower case.
  static std::string Folded(std::string name) {
    for (char& c : name) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return name;
  }

  // True when the score names `a` and `b` name one file: the same name, or
  // names that differ in case alone where the directory takes them for one
  // (asked once a directory).
  bool OneScore(const std::string& a, const std::string& b) {
    if (a == b) return true;
    if (Folded(a) != Folded(b)) return false;
    const std::string directory = DirectoryPart(b);
    const auto known = foldsCase_.find(directory);
    if (known != foldsCase_.end()) return known->second;
    return foldsCase_[directory] = NamesFoldCase(directory);
  }

  std::string Shown(uint32_t i) const { return InputHostPath(plan_.items[i], plan_.sources[plan_.items[i].source]); }

  zelk::Diagnostic Taken(uint32_t later, uint32_t earlier) const {
    const std::string first = Printable(Shown(earlier)), second = Printable(Shown(later));
    const std::string reason =
        FormatMessage(catalog_.Text(Key("MSG_ZELK_C_OPENOUTFILE_TAKEN")).c_str(), {first.c_str(), second.c_str()});
    return FileOpenDiagnostic(catalog_, FileRole::kOutput, Score(later), reason);
  }

  // The source of a name of --each, its score under `outRoot`.
  void AddNamedSource(const std::string& name, const std::string& outRoot) {
    Source source;
    source.kind = Source::Kind::kNamed;
    source.toMidi = plan_.toMidi;
    source.typed = name;
    source.outDirectory = Trimmed(outRoot);
    source.freshOutput = IsFresh(outRoot);
    plan_.sources.push_back(std::move(source));
  }

  zelk::Diagnostic Refusal(const std::string& path, const char* reasonKey) const {
    return FileOpenDiagnostic(catalog_, FileRole::kInput, path, catalog_.Text(reasonKey));
  }

  void Walk(const std::string& directory) {
    std::vector<DirectoryEntry> entries;
    if (const HostError failed = ListDirectory(directory, entries); failed.failed()) {
      Item item;
      item.input = directory;
      item.failure = FileOpenDiagnostic(catalog_, FileRole::kInput, directory, SystemReason(failed.value()));
      Add(std::move(item));
      return;
    }
    for (const DirectoryEntry& entry : entries) {
      const std::string path = Join(directory, entry.name);
      switch (entry.kind) {
        case EntryKind::kDirectory:
          // The scores' own directory inside the tree holds no input; it is
          // said once that it is left out.
          if (outIdentity_.known && IdentityOf(path) == outIdentity_) {
            if (!outNoticed_) plan_.notices.push_back(OutputDirectoryNotice(path));
            outNoticed_ = true;
            break;
          }
          Walk(path);
          break;
        case EntryKind::kLinkToDirectory: break;  // never followed: a link back up would loop
        case EntryKind::kFile:
        case EntryKind::kOther:
        case EntryKind::kBroken: {
          // An entry the walk cannot look at is named when it may be a
          // subtree (a directory without search permission for the user, a
          // path too long for the system): its files would be left out
          // silently.
          if (!(plan_.toMidi ? IsScoreFileName(entry.name) : IsMidiFileName(entry.name)) && !(entry.kind == EntryKind::kBroken && entry.maybeDirectory)) break;
          Item item;
          item.input = path;
          item.size = entry.size;
          const bool known = entry.kind == EntryKind::kFile;
          if (entry.kind == EntryKind::kOther) {
            // A named pipe would wait for a writer; a device has no end.
            item.failure = Refusal(path, Key("MSG_ZELK_C_OPENINFILE_NOTFILE"));
          } else if (entry.kind == EntryKind::kBroken) {
            item.failure = FileOpenDiagnostic(catalog_, FileRole::kInput, path, SystemReason(entry.error.value()));
          }
          Add(std::move(item), known ? &entry.modified : nullptr);
          break;
        }
      }
    }
  }

  // `modified`: when the input last changed, where it is a regular file.
  void Add(Item item, const FileTime* modified = nullptr) {
    item.source = static_cast<uint32_t>(plan_.sources.size() - 1);
    if (plan_.update && modified != nullptr && item.failure.key.empty())
      item.upToDate = ScoreIsUpToDate(item, *modified);
    plan_.items.push_back(std::move(item));
  }

  // As make and cp -u decide: the score is there and no older than its
  // input; and it is whole, not the part that a run killed or ended by a
  // fault left. A score that is its input itself (the same times, then) is
  // refused as in any other run.
  bool ScoreIsUpToDate(const Item& item, const FileTime& inputModified) const {
    const Source& source = plan_.sources[item.source];
    const std::string score = ScoreOf(item, source);
    FileTime scoreModified;
    uint64_t scoreSize = 0;
    if (!ModifiedTime(score, scoreModified, &scoreSize) || scoreModified < inputModified) return false;
    if (scoreModified == inputModified && IdentityOf(score) == IdentityOf(InputHostPath(item, source))) return false;
    return ScoreIsWhole(score, scoreSize);
  }

  static bool IsFresh(const std::string& outRoot) { return !outRoot.empty() && !FileExists(outRoot.c_str()); }

  const zelk::Catalog& catalog_;
  Plan& plan_;
  FileIdentity outIdentity_;
  bool outNoticed_ = false;
  std::map<std::string, bool> foldsCase_;  // by directory: whether it takes names that differ in case for one
};

void Help(Plan& plan) {
  plan.end.kind = EarlyEnd::Kind::kHelp;
  plan.end.status = 1;
}

}  // namespace

Plan MakePlan(const Request& request, const zelk::Catalog& catalog) {
  Plan plan;
  plan.update = request.update;
  plan.scoreLimit = request.scoreLimit;
  plan.scoreLimitGiven = request.scoreLimitGiven;
  plan.toMidi = request.toMidi;
  if (request.names.empty()) {
    Help(plan);
    return plan;
  }
  std::string directory;
  // A directory as the input, or --each: many files in this one process.
  plan.collection = request.each || NamesDirectoryInput(request.names[0], directory, request.toMidi);
  if (!plan.collection && kWindowsCustoms && EndsInSeparator(request.names[0].c_str())) {
    // "D:\\nosuch\\": a folder, named as one, that is not there (or not a
    // folder): said of the folder, not of a file ".mid" inside it.
    std::vector<DirectoryEntry> entries;
    const HostError listed = ListDirectory(HostPath(request.names[0]), entries);
    const int error = listed.failed() ? listed.value() : ENOTDIR;
    plan.end.kind = EarlyEnd::Kind::kDiagnostic;
    plan.end.diagnostic = FileOpenDiagnostic(catalog, FileRole::kInput, HostPath(request.names[0]), SystemReason(error));
    return plan;
  }
  if (!plan.collection) {
    Source source;
    source.toMidi = request.toMidi;
    source.outputNamed = request.names.size() == 2 || request.outGiven;
    source.typed = request.names[0];
    source.score = OneFileScore(request);
    plan.sources.push_back(std::move(source));
    Item item;
    item.input = IsStandardStream(request.names[0])
                     ? std::string("-")
                     : ComposePath(request.names[0].c_str(), request.names[0].c_str(),
                                   InputExtension(request.toMidi), 1);
    plan.items.push_back(std::move(item));
    return plan;
  }

  // Where the scores go: -O with --each; the second name, or -O, after a
  // directory. It must be a directory, or not yet exist.
  const std::string* outName = nullptr;
  if (request.each) outName = request.outGiven ? &request.outName : nullptr;
  else if (request.names.size() == 2) outName = &request.names[1];
  else if (request.outGiven) outName = &request.outName;
  std::string outRoot;
  if (outName != nullptr) {
    outRoot = IsStandardStream(*outName) ? *outName : HostPath(*outName);
    if (IsStandardStream(*outName) || (FileExists(outRoot.c_str()) && !IsDirectory(outRoot.c_str()))) {
      plan.end.kind = EarlyEnd::Kind::kDiagnostic;
      plan.end.diagnostic = FileOpenDiagnostic(catalog, FileRole::kOutput, HostPath(*outName), SystemReason(ENOTDIR));
      return plan;
    }
  }
  Planner planner(catalog, plan);
  const std::vector<std::string> firstOnly{request.names[0]};
  const auto add = [&](const std::string& name) {
    // Files dropped onto the program: each score beside its input, a
    // folder's beside its files.
    if (NamesDirectoryInput(name, directory, request.toMidi))
      planner.AddDirectory(name, directory, request.besideInputs ? directory : outRoot);
    else planner.AddFile(name, request.besideInputs ? DirectoryPart(HostPath(name)) : outRoot);
  };
  for (const std::string& name : request.each ? request.names : firstOnly) {
    // A pattern, where the shell hands it over as typed (Windows).
    std::vector<std::string> matches;
    if (!request.each || !ExpandPattern(name, matches)) {
      add(name);
      continue;
    }
    if (matches.empty()) planner.AddUnmatched(name, outRoot);
    for (const std::string& match : matches) add(match);
  }
  planner.RefuseSharedScores();
  return plan;
}

Job JobOf(const Plan& plan, std::size_t index) {
  const Item& item = plan.items[index];
  const Source& source = plan.sources[item.source];
  Job job;
  job.input = item.input;
  job.inputIsHostPath = source.kind == Source::Kind::kWalk;
  job.failure = item.failure;
  job.score = ScoreOf(item, source);
  job.toMidi = plan.toMidi;
  // "song" typed for a file named so: the same hint in every run.
  if (source.kind != Source::Kind::kWalk) job.typed = source.typed;
  if (source.kind == Source::Kind::kOneFile) {
    job.target = IsStandardStream(job.score) ? ScoreTarget::kStandardOutput : ScoreTarget::kFile;
    job.limit = plan.scoreLimitGiven ? plan.scoreLimit : 0;
    job.outputNamed = source.outputNamed;

  } else {
    job.regularOnly = true;
    job.target = ScoreTarget::kTemporary;
    job.scoreIsNew = source.freshOutput;
    job.limit = plan.scoreLimit;
    job.limitByInput = !plan.scoreLimitGiven;
  }
  return job;
}
