// The switches and the positional arguments.
#include "frontend/command_line.h"

#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frontend/collection.h"
#include "frontend/diagnostics.h"
#include "frontend/run_options.h"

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

// A count of threads for -j: 1 to 4096.
bool ReadJobs(const char* text, unsigned& jobs) {
  if (*text < '0' || *text > '9') return false;
  unsigned long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text)
    if ((value = value * 10 + static_cast<unsigned long>(*text - '0')) > 4096) return false;
  if (*text != '\0' || value == 0) return false;
  jobs = static_cast<unsigned>(value);
  return true;
}

// The value of a switch that takes one: the rest of the argument when there
// is any ("-j8", "--jobs=8"), otherwise the next argument ("-j 8",
// "--jobs 8"), which is then used up and named in `separate`. Null when
// there is none.
const char* SwitchValue(const char* rest, int argc, char** argv, int& i, const char*& separate) {
  separate = nullptr;
  if (*rest != '\0') return rest;
  if (i + 1 >= argc) return nullptr;
  return separate = argv[++i];
}

// ErrOption naming the switch and its value as typed.
[[noreturn]] void ErrSwitchValue(const char* argument, const char* separate) {
  std::string typed = argument;
  if (separate != nullptr) typed += std::string(" ") + separate;
  ErrOption(typed.c_str());
}

// The switches of many files: -j N, --jobs N and --max-score SIZE, which
// take a value of their own (in the same argument or the next), and --each,
// --fsync and --update. True when `argument` was one of them.
bool HandleCollectionSwitch(const char* argument, int argc, char** argv, int& i) {
  const char* rest = nullptr;
  if (std::strcmp(argument, "--each") == 0) return true;  // already seen by ParseOptions' first look
  if (std::strcmp(argument, "--fsync") == 0) {
    collectionOptions.durable = true;
    return true;
  }
  if (std::strcmp(argument, "--update") == 0) {
    collectionOptions.update = true;
    return true;
  }
  if (argument[1] == 'j' || argument[1] == 'J') {
    rest = argument + 2;
  } else if (std::strncmp(argument, "--jobs", 6) == 0 && (argument[6] == '\0' || argument[6] == '=')) {
    rest = argument + 6 + (argument[6] == '=');
    if (argument[6] == '=' && *rest == '\0') ErrOption(argument);
  } else if (std::strncmp(argument, "--max-score", 11) == 0 && (argument[11] == '\0' || argument[11] == '=')) {
    const char* own = argument + 11 + (argument[11] == '=');
    if (argument[11] == '=' && *own == '\0') ErrOption(argument);
    const char* separate;
    const char* value = SwitchValue(own, argc, argv, i, separate);
    if (value == nullptr || !ReadSize(value, collectionOptions.scoreLimit)) ErrSwitchValue(argument, separate);
    collectionOptions.scoreLimitGiven = true;
    return true;
  } else {
    return false;
  }
  const char* separate;
  const char* value = SwitchValue(rest, argc, argv, i, separate);
  if (value == nullptr || !ReadJobs(value, collectionOptions.jobs)) ErrSwitchValue(argument, separate);
  return true;
}

// Handles the one switch in `argument`; whatever it leaves unread is an
// error.
void HandleSwitch(const char* argument) {
  const char* rest = argument + 2;
  switch (argument[1]) {
    case 'D':
    case 'd': options.conversion.direct = true; break;
    case 'W':
    case 'w': options.conversion.longForm = true; break;
    case 'V':
    case 'v': options.conversion.verbose = true; break;
    case '$': options.conversion.trace = true; break;
    case '?': PrintHelp();
    case 'M':
    case 'm': options.conversion.modeMask = static_cast<uint8_t>(static_cast<uint32_t>(ReadModeNumber(rest))); break;
    case 'O': case 'o':
      if (*rest == '\0') ErrOption(argument);
      options.outName = rest;
      rest += std::strlen(rest);
      break;
    default:  // the end of the argument included
      ErrOption(argument);
  }
  if (*rest != '\0') ErrOption(argument);
}

// A lone "-" is a name: standard input or standard output.
bool IsSwitch(const char* argument) {
  return (argument[0] == '-' && argument[1] != '\0') || (argument[0] == '/' && options.slashIsSwitch != 0);
}

// A whole argument that is a decimal number, with an optional sign.
bool IsNumber(const char* text) {
  if (*text == '+' || *text == '-') ++text;
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text)
    if (*text < '0' || *text > '9') return false;
  return true;
}

// "-M 3", "-O out.zlk": a switch that takes a value, typed alone, followed by
// what can only be meant as its value. ("-M" alone is a mask of 0, and "-O"
// alone an invalid switch, when nothing of the kind follows.)
bool ValueTypedApart(const char* argument, const char* next) {
  if (argument[1] == '\0' || argument[2] != '\0') return false;
  switch (argument[1]) {
    case 'M': case 'm': return IsNumber(next);
    case 'O': case 'o': return !IsSwitch(next);
    default: return false;
  }
}

}  // namespace

bool ReadSize(const char* text, uint64_t& bytes) {
  if (*text < '0' || *text > '9') return false;
  uint64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    if (value > (UINT64_MAX - 9) / 10) return false;
    value = value * 10 + static_cast<uint64_t>(*text - '0');
  }
  int shift = 0;
  switch (*text) {
    case 'K': case 'k': shift = 10; break;
    case 'M': case 'm': shift = 20; break;
    case 'G': case 'g': shift = 30; break;
    case 'T': case 't': shift = 40; break;
    case '\0': break;
    default: return false;
  }
  if (shift != 0) {
    ++text;
    // "1G", "1GB" and "1GiB" are all 2^30 bytes.
    if ((text[0] == 'i' || text[0] == 'I') && (text[1] == 'B' || text[1] == 'b')) text += 2;
    else if (text[0] == 'B' || text[0] == 'b') ++text;
  }
  if (*text != '\0' || value > (UINT64_MAX >> shift)) return false;
  bytes = value << shift;
  return true;
}

void ParseOptions(int argc, char** argv) {
  // --each changes what the names mean, wherever it stands among the
  // switches: one look ahead, so that a third name is refused at once
  // without it, as before.
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
    if (std::strcmp(argv[i], "--each") == 0) collectionOptions.each = true;
  bool switchesEnded = false;  // after "--" every argument is a name
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (!switchesEnded && IsSwitch(argument)) {
      if (std::strcmp(argument, "--") == 0) {
        switchesEnded = true;
      } else if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
        PrintHelp(0);
      } else if (i + 1 < argc && ValueTypedApart(argument, argv[i + 1])) {
        ErrOptionValue(argument, argv[i + 1]);
      } else if (std::strcmp(argument, "--version") == 0) {
        PrintVersion();
      } else if (!HandleCollectionSwitch(argument, argc, argv, i)) {
        HandleSwitch(argument);
      }
    } else {
      collectionOptions.names.push_back(argument);
      if (collectionOptions.each) continue;
      if (options.argCount > 2) ErrOverArg(argument);
      options.argSlots[options.argCount] = argument;
      options.argCount = static_cast<int16_t>(options.argCount + 1);
    }
  }
}
