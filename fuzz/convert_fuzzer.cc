// Fuzz target: the whole conversion of one Standard MIDI File, in process,
// on the fuzzer's bytes.
//
// The file is converted with the switches of ZELK_FUZZ_SWITCH (one command
// line switch such as "-D", or "" for none), set through the real switch
// parser, so one binary is built per option set that changes the conversion.
// The score is thrown away (or, to look at it while reproducing a case,
// written to the file named by the environment variable ZELK_FUZZ_SCORE); it
// is capped at kOutputLimit bytes, past which the sink stops the conversion.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "frontend/invocation.h"
#include "zelk/zelk.h"

#ifndef ZELK_FUZZ_SWITCH
#define ZELK_FUZZ_SWITCH ""
#endif

namespace {

constexpr std::size_t kOutputLimit = std::size_t{1} << 20;

std::FILE* scoreFile = nullptr;  // ZELK_FUZZ_SCORE, or none
zelk::Options switches;          // as the command line sets them for ZELK_FUZZ_SWITCH

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* score = std::getenv("ZELK_FUZZ_SCORE")) {
    scoreFile = std::fopen(score, "wb");
    if (scoreFile == nullptr) std::abort();
  }
  static char program[] = "zelk";
  static char option[] = ZELK_FUZZ_SWITCH;
  char* argv[] = {program, option, nullptr};
  switches = ParseCommandLine(option[0] != '\0' ? 2 : 1, argv, Home{}, zelk::Catalog()).invocation.request.conversion;
  switches.inputName = "fuzz.mid";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::size_t total = 0;
  zelk::Convert(std::span<const uint8_t>(data, size), switches, [&total](std::string_view bytes) {
    total += bytes.size();
    if (total > kOutputLimit) return false;
    if (scoreFile != nullptr) std::fwrite(bytes.data(), 1, bytes.size(), scoreFile);
    return true;
  });
  if (scoreFile != nullptr) std::fflush(scoreFile);
  return 0;
}
