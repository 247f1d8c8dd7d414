// Fuzz target: the whole conversion of one Standard MIDI File, in process,
// on the fuzzer's bytes.
//
// The file is converted with the switches of ZELK_FUZZ_SWITCH (one command
// line switch such as "-D", or "" for none), set through the real switch
// parser, so one binary is built per option set that changes the conversion.
// The score is thrown away (or, to look at it while reproducing a case,
// written to the file named by the environment variable ZELK_FUZZ_SCORE); it
// is capped at kOutputLimit bytes, past which the run ends as a fatal
// condition does.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "convert/convert.h"
#include "frontend/command_line.h"
#include "frontend/entry.h"
#include "frontend/run_options.h"
#include "harness.h"

#ifndef ZELK_FUZZ_SWITCH
#define ZELK_FUZZ_SWITCH ""
#endif

namespace {

constexpr std::size_t kOutputLimit = std::size_t{1} << 20;

std::FILE* sink = nullptr;   // where the score goes: /dev/null

// Everything as a fresh process leaves it, then the option flags as the
// entry sets them for this command line.
void SetOptions() {
  ResetForNextConversion();
  options.programName = "zelk";
  options.inName = "fuzz.mid";
  static char program[] = "zelk";
  static char option[] = ZELK_FUZZ_SWITCH;
  char* argv[] = {program, option, nullptr};
  int argc = option[0] != '\0' ? 2 : 1;
  options.argCount = 1;
  ParseOptions(argc, argv);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* score = std::getenv("ZELK_FUZZ_SCORE");
  sink = std::fopen(score != nullptr ? score : "/dev/null", "wb");
  if (sink == nullptr) std::abort();
  SetExitHook(fuzz::ThrowExit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  SetOptions();

  options.inData = data;
  options.inSize = size;
  options.outFile.Attach(sink);
  options.outFile.outputLimit = kOutputLimit;

  fuzz::RunOrExit([] {
    ConvertFile();
    options.outFile.Flush();
  });

  options.outFile.outputLimit = 0;
  options.outFile.Attach(nullptr);
  options.inData = nullptr;
  options.inSize = 0;
  ReleaseTexts();
  return 0;
}
