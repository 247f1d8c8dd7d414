// The switches and the positional arguments.
#include "frontend/command_line.h"

#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <string>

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

void ParseOptions(int argc, char** argv) {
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
      } else {
        HandleSwitch(argument);
      }
    } else {
      if (options.argCount > 2) ErrOverArg(argument);
      options.argSlots[options.argCount] = argument;
      options.argCount = static_cast<int16_t>(options.argCount + 1);
    }
  }
}
