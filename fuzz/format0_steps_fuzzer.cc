// Fuzz target: the format 0 event index against the byte-by-byte passes.
//
// The fuzzer's bytes (with a format 0 header chunk put before them, unless
// they begin with a header chunk of their own, as the seeds do) are converted
// twice in process:
// once with every pass reading every byte, once with the passes stepping over
// the other passes' events. The two scores and exit statuses must be the same;
// any difference aborts. Each score is capped at kOutputLimit bytes, past
// which the run ends as a fatal condition does (at the same place in both).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "frontend/entry.h"
#include "frontend/run_options.h"
#include "harness.h"

namespace {

constexpr std::size_t kOutputLimit = std::size_t{1} << 20;

// "MThd", length 6, format 0, one track, 480 ticks per quarter note; then
// "MTrk" and a length, which the reader never uses.
constexpr uint8_t kHead[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0, 0};

struct Score {
  int status = 0;
  std::string bytes;
};

Score ConvertOnce(const std::vector<uint8_t>& file, bool stepping) {
  ResetForNextConversion();
  options.programName = "zelk";
  options.inName = "fuzz.mid";
  options.inData = file.data();
  options.inSize = file.size();
  SetFormat0Stepping(stepping);
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&data, &size);
  if (out == nullptr) std::abort();
  options.outFile.Attach(out);
  options.outFile.outputLimit = kOutputLimit;
  Score score;
  score.status = fuzz::RunOrExit([] {
    ConvertFile();
    options.outFile.Flush();
  });
  options.outFile.outputLimit = 0;
  options.outFile.Flush();
  options.outFile.Attach(nullptr);
  std::fclose(out);
  score.bytes.assign(data, size);
  std::free(data);
  options.inData = nullptr;
  options.inSize = 0;
  SetFormat0Stepping(true);
  return score;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetExitHook(fuzz::ThrowExit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::vector<uint8_t> file;
  if (size < 4 || data[0] != 'M' || data[1] != 'T' || data[2] != 'h' || data[3] != 'd') {
    file.assign(kHead, kHead + sizeof kHead);
  }
  file.insert(file.end(), data, data + size);
  Score bytewise = ConvertOnce(file, false);
  Score stepping = ConvertOnce(file, true);
  if (bytewise.status != stepping.status || bytewise.bytes != stepping.bytes) {
    std::fprintf(stderr, "format 0 stepping differs: status %d and %d, %zu and %zu bytes\n", bytewise.status,
                 stepping.status, bytewise.bytes.size(), stepping.bytes.size());
    std::abort();
  }
  ReleaseTexts();
  return 0;
}
