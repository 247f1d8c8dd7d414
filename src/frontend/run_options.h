// The invocation: the switches, the names and the score's stream, for the
// whole run. The entry fills them and hands the conversion its switches and
// the input (zelk::Convert). Defined in run_options.cc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "zelk/zelk.h"

struct RunOptions {
  // --- The whole run: set from argument 0, the environment and the switches
  // before any file is opened (home.cc, command_line.cc).
  uint8_t slashIsSwitch = 1;  // 1: "/" begins a switch as "-" does; 0: only "-"
  int16_t argCount = 0;       // filled slots of argSlots, slot 0 included
  const char* argSlots[3] = {nullptr, nullptr, nullptr};  // program name, first and second positional argument
  std::string homeDir;                                    // the catalog is looked for in its directory part
  const char* programName = nullptr;  // first argument of every fatal diagnostic; null prints as "zelk"
  // -D, -W, -M, -$ and -V (which also asks for the open notices); the
  // names and the catalog are filled in before the conversion.
  zelk::Options conversion;

  // --- One file: the names composed from the positional arguments and the
  // score's stream, from OpenInFile/OpenOutFile to CloseFiles (entry.cc).
  const char* inName = nullptr;     // composed input path; named by the conversion's diagnostics
  const char* outName = nullptr;    // score path: the -O text or a composed name
  std::FILE* outStream = nullptr;   // the score's stream
};

extern RunOptions options;

// Every field back to its start value; the score's stream is let go, not
// closed.
void ResetRunOptions();
