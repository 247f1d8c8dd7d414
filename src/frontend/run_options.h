// The invocation: option flags, the input, the score's stream and the names. The entry
// fills them; the conversion reads them and writes none. Defined in
// run_options.cc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/text_out.h"

struct RunOptions {
  // --- The whole run: set from argument 0, the environment and the switches
  // before any file is opened (home.cc, command_line.cc).
  uint8_t slashIsSwitch = 1;  // 1: "/" begins a switch as "-" does; 0: only "-"
  int16_t argCount = 0;       // filled slots of argSlots, slot 0 included
  const char* argSlots[3] = {nullptr, nullptr, nullptr};  // program name, first and second positional argument
  std::string homeDir;                                    // the catalog is looked for in its directory part
  const char* programName = nullptr;  // first argument of every fatal diagnostic; null prints as "zelk"
  uint8_t optDirect = 0;    // -D: direct numeric and raw output forms
  uint8_t optLongForm = 0;  // -W: long command forms instead of short MML commands
  uint8_t modeMask = 3;     // -M: bit 0 General MIDI handling, bit 1 GS handling
  uint8_t optVerbose = 0;   // -V: open notices, controller echo comments
  uint8_t optTrace = 0;     // -$: byte, delta-time and note trace in the score

  // --- One file: the names composed from the positional arguments, the
  // input's bytes and the score's stream, from OpenInFile/OpenOutFile to
  // CloseFiles (entry.cc). A harness sets inData and inSize to bytes of its
  // own.
  const char* inName = nullptr;     // composed input path; named by the conversion's diagnostics
  const char* outName = nullptr;    // score path: the -O text or a composed name
  const uint8_t* inData = nullptr;  // the Standard MIDI File, whole, as raw bytes; null when empty
  std::size_t inSize = 0;           // its length in bytes
  TextOut outFile;                  // the score, in text mode (every "\n" out as CR LF)
};

extern RunOptions options;

// Every field back to its start value; the input's bytes and the score's
// stream are let go, not released or closed.
void ResetRunOptions();
