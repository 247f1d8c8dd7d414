// The home directory, the program name, the switches and the positional
// arguments.

#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frontend/compose_path.h"
#include "frontend/run_options.h"
#include "platform/host_files.h"

namespace {

// The last component of argument 0, extension included: the last piece
// between "\\" or "/" separators, empty pieces dropped. A drive prefix is no
// separator ("C:ZELK.EXE" stays whole).
std::string LastComponent(const char* path) {
  std::string piece, last;
  for (const char* p = path;; ++p) {
    if (*p == '/' || *p == '\\' || *p == '\0') {
      if (!piece.empty()) last = piece;
      piece.clear();
      if (*p == '\0') return last;
    } else {
      piece += *p;
    }
  }
}

std::string programNameBuffer;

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

// Handles the one switch in `argument`; whatever it leaves unread is an
// error.
void HandleSwitch(const char* argument) {
  const char* rest = argument + 2;
  switch (argument[1]) {
    case 'D': case 'd': options.optDirect = 1; break;
    case 'W': case 'w': options.optLongForm = 1; break;
    case 'V': case 'v': options.optVerbose = 1; break;
    case '$': options.optTrace = 1; break;
    case '?': PrintHelp();
    case 'M': case 'm':
      options.modeMask = static_cast<uint8_t>(static_cast<uint32_t>(ReadModeNumber(rest)));
      break;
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

}  // namespace

void ResolveHome(int argc, char** argv) {
  // "/" begins a switch unless SLASH says otherwise. This host's absolute
  // paths begin with "/", so an unset SLASH counts as "/" too.
  const char* slash = std::getenv("SLASH");
  options.slashIsSwitch = (slash == nullptr || slash[0] == '/') ? 0 : 1;

  const char* self = (argc > 0 && argv[0] != nullptr) ? argv[0] : "";
  if (!ComposePath(self, nullptr, nullptr, 0).empty()) {
    options.homeDir = self;
    // An installed program is often started through a link in a bin
    // directory (/usr/bin/zelk) while its catalog sits beside the file the
    // link leads to. A catalog beside the link itself still comes first.
    std::string target = LinkTarget(self);
    if (!target.empty() && !FileExists(ComposePath(self, "zelk.dat", "zelk.dat", 0).c_str())) {
      options.homeDir = target;
    }
  } else {
    // Found through PATH: argument 0 names no directory, but the
    // executable's own path does, and the catalog sits beside it.
    std::string executable = OwnExecutablePath();
    const char* tarneHome = std::getenv("TARNEHOME");
    const char* home = std::getenv("HOME");
    if (!executable.empty()) options.homeDir = executable;
    else if (tarneHome != nullptr) options.homeDir = std::string(tarneHome) + "/";
    else if (home != nullptr) options.homeDir = std::string(home) + "/tarne/";
    else options.homeDir.clear();
  }

  // An empty program name would print as nothing in every diagnostic.
  programNameBuffer = LastComponent(self);
  if (programNameBuffer.empty()) programNameBuffer = "zelk";
  options.argSlots[0] = programNameBuffer.c_str();
  options.programName = programNameBuffer.c_str();
  options.argCount = 1;
}

void ParseOptions(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (argument[0] == '-' || (argument[0] == '/' && options.slashIsSwitch != 0)) {
      HandleSwitch(argument);
    } else {
      if (options.argCount > 2) ErrOverArg(argument);
      options.argSlots[options.argCount] = argument;
      options.argCount = static_cast<int16_t>(options.argCount + 1);
    }
  }
}
