// The invocation: option flags, the two streams and the names, filled once by
// the entry and read by the conversion.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/text_out.h"

struct RunOptions {
  uint8_t slashIsSwitch = 1;
  int16_t argCount = 0;
  const char* argSlots[3] = {nullptr, nullptr, nullptr};
  std::string homeDir;  // the catalog is looked for in its directory part
  const char* programName = nullptr;
  std::FILE* inFile = nullptr;
  TextOut outFile;  // the score, in text mode
  const char* inName = nullptr;
  const char* outName = nullptr;
  uint8_t optDirect = 0;
  uint8_t optLongForm = 0;
  uint8_t modeMask = 3;
  uint8_t optVerbose = 0;
  uint8_t optTrace = 0;
};

extern RunOptions options;

// The fatal diagnostics. Each writes its catalog text to standard error with
// the program name first, then ends the process with exit status 1.
[[noreturn]] void ErrOption(const char* argument);
[[noreturn]] void ErrOverArg(const char* argument);
[[noreturn]] void ErrFileOpen(const char* path);
[[noreturn]] void ErrMemory(const char* operation);
[[noreturn]] void ErrOther(const char* path, const char* detail);
[[noreturn]] void PrintHelp();
