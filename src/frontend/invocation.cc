// The program's name and home, the switches and the names.
#include "frontend/invocation.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "frontend/usage.h"
#include "job/compose_path.h"
#include "job/diagnostics.h"
#include "job/sizes.h"
#include "messages/message_keys.h"
#include "platform/host_customs.h"
#include "platform/host_paths.h"
#include "platform/terminal.h"

namespace {

// The last component of argument 0, extension included: the last piece
// between "\\" or "/" separators, empty pieces dropped. A drive prefix is no
// separator ("C:ZELK.EXE" stays whole).
std::string LastComponent(const char* path) {
  std::string piece, last;
  for (const char* p = path;; ++p) {
    if (IsSlash(*p) || *p == '\0') {
      if (!piece.empty()) last = piece;
      piece.clear();
      if (*p == '\0') return last;
    } else {
      piece += *p;
    }
  }
}

}  // namespace

Home ResolveHome(int argc, char** argv) {
  Home home;
  // "/" begins a switch unless SLASH begins with "/". Unset, it is the
  // host's custom: on POSIX hosts, whose absolute paths begin with "/", an
  // unset SLASH counts as "/" too.
  const char* slash = std::getenv("SLASH");
  home.slashIsSwitch = slash == nullptr ? kSlashIsSwitchByDefault != 0 : slash[0] != '/';
  home.ownConsole = ConsoleIsOwn();

  const char* self = (argc > 0 && argv[0] != nullptr) ? argv[0] : "";
  if (!ComposePath(self, nullptr, nullptr, 0).empty()) {
    home.homeDir = self;
    // An installed program is often started through a link in a bin
    // directory (/usr/bin/zelk) while its catalog sits beside the file the
    // link leads to. A catalog beside the link itself still comes first.
    std::string target = LinkTarget(self);
    if (!target.empty() && !FileExists(ComposePath(self, "zelk.dat", "zelk.dat", 0).c_str())) home.homeDir = target;
  } else {
    // Found through PATH: argument 0 names no directory, but the
    // executable's own path does, and the catalog sits beside it.
    std::string executable = OwnExecutablePath();
    const char* tarneHome = std::getenv("TARNEHOME");
    const char* homeVariable = std::getenv("HOME");
    if (!executable.empty()) home.homeDir = executable;
    else if (tarneHome != nullptr) home.homeDir = std::string(tarneHome) + "/";
    else if (homeVariable != nullptr) home.homeDir = std::string(homeVariable) + "/tarne/";
  }
  // An empty program name would print as nothing in every diagnostic; one
  // that holds control characters is shown escaped, as every name is.
  home.programName = Printable(LastComponent(self));
  if (home.programName.empty()) home.programName = "zelk";
  return home;
}

std::string CatalogPath(const Home& home) { return ComposePath(home.homeDir.c_str(), "zelk.dat", "zelk.dat", 0); }

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The "-M" number at `text`, read as strtol reads a decimal number:
// optional white space, an optional sign, digits. Without a digit the value
// is 0 and nothing is consumed. Values beyond the 32-bit range saturate.
int32_t ReadModeNumber(const char*& text) {
  const char* p = text;
  while (IsSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return 0;
  int64_t magnitude = 0;
  for (; *p >= '0' && *p <= '9'; ++p)
    if (magnitude <= INT64_C(1) << 32) magnitude = magnitude * 10 + (*p - '0');
  text = p;
  int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// A count of threads for -j: 1 to kMaxJobs.
bool ReadJobs(const char* text, unsigned& jobs) {
  if (*text < '0' || *text > '9') return false;
  unsigned long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text)
    if ((value = value * 10 + static_cast<unsigned long>(*text - '0')) > kMaxJobs) return false;
  if (*text != '\0' || value == 0) return false;
  jobs = static_cast<unsigned>(value);
  return true;
}

// A whole argument that is a decimal number, with an optional sign.
bool IsNumber(const char* text) {
  if (*text == '+' || *text == '-') ++text;
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text)
    if (*text < '0' || *text > '9') return false;
  return true;
}

// True when `word` is `lower` in any case of its letters.
bool SameWord(const char* word, std::string_view lower) {
  for (const char expected : lower) {
    const char c = *word++;
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != expected) return false;
  }
  return *word == '\0';
}

// One reading of the command line. Each step gives false once the run is
// to end (the help, the version, a diagnostic: in `parsed.end`).
class Parser {
 public:
  Parser(int argc, char** argv, const Home& home, const zelk::Catalog& catalog)
      : argc_(argc), argv_(argv), catalog_(catalog) {
    parsed.invocation.home = home;
  }

  ParsedCommandLine parsed;

  void Parse() {
    Request& request = parsed.invocation.request;
    // --each changes what the names mean, wherever it stands among the
    // switches: one look ahead, so that a third name is refused at once where
    // no --each is given, and never where one follows the names.
    for (int i = 1; i < argc_ && std::strcmp(argv_[i], "--") != 0; ++i)
      if (std::strcmp(argv_[i], "--each") == 0) request.each = true;
    // An argument that took in the ones after it: whatever it means, it is
    // not what was typed.
    for (int i = 1; i < argc_; ++i)
      if (QuotesRanOn(argv_[i])) return End(QuotesDiagnostic(argv_[i]));
    bool switchesEnded = false;  // after "--" every argument is a name
    for (int i = 1; i < argc_; ++i) {
      const char* argument = argv_[i];
      if (!switchesEnded && IsSwitch(argument)) {
        if (std::strcmp(argument, "--") == 0) {
          switchesEnded = true;
        } else if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0 ||
                   (kWindowsCustoms && (SameWord(argument + 1, "h") || SameWord(argument + 1, "help")))) {
          return End(EarlyEnd::Kind::kHelp, 0);
        } else if (i + 1 < argc_ && ValueTypedApart(argument, argv_[i + 1])) {
          return End(OptionValueDiagnostic(catalog_, argument, argv_[i + 1], parsed.invocation.home.programName));
        } else if (std::strcmp(argument, "--version") == 0 || (kWindowsCustoms && SameWord(argument + 1, "version"))) {
          return End(EarlyEnd::Kind::kVersion, 0);
        } else if (!CollectionSwitch(argument, i) || !Switch(argument)) {
          return;
        }
      } else {
        if (!request.each && request.names.size() >= 2) return End(OverArgDiagnostic(argument));
        request.names.push_back(NameAsSystemTakesIt(argument));
      }
    }
    if (DroppedOnto()) request.each = request.besideInputs = true;
  }

 private:
  void End(EarlyEnd::Kind kind, int status) {
    parsed.end.kind = kind;
    parsed.end.status = status;
  }
  void End(zelk::Diagnostic diagnostic) {
    End(EarlyEnd::Kind::kDiagnostic, 1);
    parsed.end.diagnostic = std::move(diagnostic);
  }
  // Windows' own commands list their switches with "/?": the hint names the
  // form the user typed.
  bool Refuse(const char* argument) {
    const std::string& program = parsed.invocation.home.programName;
    End(kWindowsCustoms && argument[0] == '/' ? SlashOptionDiagnostic(catalog_, argument, program)
                                              : OptionDiagnostic(argument, program));
    return false;
  }

  // Files and folders dropped onto the program in Explorer: it starts on a
  // console of its own with their full names and nothing else.
  bool DroppedOnto() const {
    const Request& request = parsed.invocation.request;
    if (!parsed.invocation.home.ownConsole || request.names.empty() ||
        request.names.size() != static_cast<std::size_t>(argc_ - 1))
      return false;
    for (const std::string& name : request.names) {
      const bool full = (name.size() > 2 && name[1] == ':' && IsSlash(name[2])) ||
                        (name.size() > 2 && IsSlash(name[0]) && IsSlash(name[1]));
      if (!full || !FileExists(name.c_str())) return false;
    }
    return true;
  }

  // A lone "-" is a name: standard input or standard output.
  bool IsSwitch(const char* argument) const {
    return (argument[0] == '-' && argument[1] != '\0') || (argument[0] == '/' && parsed.invocation.home.slashIsSwitch);
  }

  // "-M 3", "-O out.zlk": a switch that takes a value, typed alone, followed
  // by what can only be meant as its value. ("-M" alone is a mask of 0, and
  // "-O" alone an invalid switch, when nothing of the kind follows.)
  bool ValueTypedApart(const char* argument, const char* next) const {
    if (argument[1] == '\0' || argument[2] != '\0') return false;
    switch (argument[1]) {
      case 'M': case 'm': return IsNumber(next);
      case 'O': case 'o': return !IsSwitch(next);
      default: return false;
    }
  }

  // The value of a switch that takes one: the rest of the argument when
  // there is any ("-j8", "--jobs=8"), otherwise the next argument ("-j 8",
  // "--jobs 8"), which is then used up and added to `typed`. Null when there
  // is none.
  const char* SwitchValue(const char* rest, int& i, std::string& typed) const {
    if (*rest != '\0') return rest;
    if (i + 1 >= argc_) return nullptr;
    typed += std::string(" ") + argv_[i + 1];
    return argv_[++i];
  }

  // The switches of many files: -j N, --jobs N, --max-score SIZE, --each,
  // --fsync, --update. True when `argument` was none of them, or was one and was
  // right; false when the run ends.
  bool CollectionSwitch(const char* argument, int& i) {
    Invocation& invocation = parsed.invocation;
    Request& request = invocation.request;
    if (std::strcmp(argument, "--each") == 0) return (handled_ = true);  // seen by the first look
    if (std::strcmp(argument, "--fsync") == 0) {
      request.durable = true;
      return (handled_ = true);
    }
    if (std::strcmp(argument, "--update") == 0) {
      request.update = true;
      return (handled_ = true);
    }
    if (std::strcmp(argument, "--to-midi") == 0) {
      request.toMidi = true;
      return (handled_ = true);
    }
    const char* rest = nullptr;
    bool size = false;
    if (argument[1] == 'j' || argument[1] == 'J') {
      rest = argument + 2;
    } else if (std::strncmp(argument, "--jobs", 6) == 0 && (argument[6] == '\0' || argument[6] == '=')) {
      rest = argument + 6 + (argument[6] == '=');
      if (argument[6] == '=' && *rest == '\0') {
        End(JobsDiagnostic(catalog_, argument, kMaxJobs, invocation.home.programName));
        return false;
      }
    } else if (std::strncmp(argument, "--max-score", 11) == 0 && (argument[11] == '\0' || argument[11] == '=')) {
      rest = argument + 11 + (argument[11] == '=');
      if (argument[11] == '=' && *rest == '\0') {
        End(MaxScoreDiagnostic(catalog_, argument, invocation.home.programName));
        return false;
      }
      size = true;
    } else {
      handled_ = false;
      return true;
    }
    handled_ = true;
    std::string typed = argument;
    const char* value = SwitchValue(rest, i, typed);
    const std::string& program = invocation.home.programName;
    if (size) {
      if (value == nullptr || !ReadSize(value, request.scoreLimit)) {
        End(MaxScoreDiagnostic(catalog_, typed, program));
        return false;
      }
      request.scoreLimitGiven = true;
      return true;
    }
    if (value == nullptr || !ReadJobs(value, invocation.jobs)) {
      End(JobsDiagnostic(catalog_, typed, kMaxJobs, program));
      return false;
    }
    return true;
  }

  // The one switch in `argument` (unless CollectionSwitch took it); whatever
  // it leaves unread is an error.
  bool Switch(const char* argument) {
    if (handled_) return true;
    zelk::Options& conversion = parsed.invocation.request.conversion;
    const char* rest = argument + 2;
    switch (argument[1]) {
      case 'D':
      case 'd': conversion.direct = true; break;
      case 'W':
      case 'w': conversion.longForm = true; break;
      case 'V':
      case 'v': conversion.verbose = true; break;
      case '$': conversion.trace = true; break;
      case '?': End(EarlyEnd::Kind::kHelp, 1); return false;
      case 'M':
      case 'm': conversion.modeMask = static_cast<uint8_t>(static_cast<uint32_t>(ReadModeNumber(rest))); break;
      case 'O': case 'o':
        if (*rest == '\0') return Refuse(argument);
        parsed.invocation.request.outName = rest;
        parsed.invocation.request.outGiven = true;
        rest += std::strlen(rest);
        break;
      default:  // the end of the argument included
        return Refuse(argument);
    }
    if (*rest != '\0') return Refuse(argument);
    return true;
  }

  int argc_;
  char** argv_;
  const zelk::Catalog& catalog_;
  bool handled_ = false;  // the last CollectionSwitch took its argument
};

}  // namespace

ParsedCommandLine ParseCommandLine(int argc, char** argv, const Home& home, const zelk::Catalog& catalog) {
  Parser parser(argc, argv, home, catalog);
  parser.parsed.invocation.request.conversion.modeMask = 3;
  parser.Parse();
  return std::move(parser.parsed);
}
