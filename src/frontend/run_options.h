// The invocation: option flags, the two streams and the names, filled once by
// the entry and read by the conversion.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/text_out.h"

struct RunOptions {
  uint8_t slashIsSwitch = 1;  // 1: "/" begins a switch as "-" does
  int16_t argCount = 0;       // filled slots of argSlots, slot 0 included
  const char* argSlots[3] = {nullptr, nullptr, nullptr};  // program name, positional arguments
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

// The whole run: reads the command line, converts, and gives the exit
// status (0). Help and every failure end the process through ExitProcess
// with status 1 instead.
int RunZelk(int argc, char** argv);

// The steps of the run, in their order.
void ResolveHome(int argc, char** argv);
void ParseOptions(int argc, char** argv);
void ComposeNames();  // inName and outName from the positional arguments
void OpenInFile();
void OpenOutFile();
void CloseFiles();

// The fatal diagnostics. Each flushes what the score holds so far, writes its
// catalog text to standard error with the program name first, then ends the
// process with exit status 1.
[[noreturn]] void ErrOption(const char* argument);
[[noreturn]] void ErrOverArg(const char* argument);
[[noreturn]] void ErrFileOpen(const char* path);
[[noreturn]] void ErrFileWrite(const char* path);
[[noreturn]] void ErrMemory(const char* operation);
[[noreturn]] void ErrOther(const char* path, const char* detail);
// The banner and the help on standard output, then exit status 1.
[[noreturn]] void PrintHelp();
// An open notice (-V) on standard error: the catalog text of `key` with
// `path` as its one argument.
void PrintOpenNotice(const char* key, const char* path);
