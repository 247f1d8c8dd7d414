// Fuzz target: the format 0 event index against the byte-by-byte passes.
//
// The fuzzer's bytes (with a format 0 header chunk put before them, unless
// they begin with a header chunk of their own, as the seeds do) are converted
// twice in process:
// once with every pass reading every byte, once with the passes stepping over
// the other passes' events. The two scores and exit statuses must be the same;
// any difference aborts. Each score is capped at kOutputLimit bytes, past
// which the sink stops the conversion (at the same place in both).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "convert/convert.h"

using namespace zelk::detail;

namespace {

constexpr std::size_t kOutputLimit = std::size_t{1} << 20;

// "MThd", length 6, format 0, one track, 480 ticks per quarter note; then
// "MTrk" and a length, which the reader never uses.
constexpr uint8_t kHead[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k', 0, 0, 0, 0};

struct Score {
  zelk::Status status = zelk::Status::kOk;
  std::string bytes;
};

bool Keep(void* score, const char* bytes, std::size_t count) {
  std::string& text = static_cast<Score*>(score)->bytes;
  if (text.size() + count > kOutputLimit) return false;
  text.append(bytes, count);
  return true;
}

// The conversion in a context of its own, where the index can be turned off.
struct LimitedConversion {
  ConversionContext* context;
  Score* score;
};

Score ConvertOnce(const std::vector<uint8_t>& file, bool stepping) {
  zelk::Options switches;
  switches.inputName = "fuzz.mid";
  ConversionOptions conversion = ConversionOptionsOf(file, switches);
  conversion.format0Stepping = stepping ? 1 : 0;
  Score score;
  LimitedConversion target{nullptr, &score};
  auto write = [](void* p, const char* bytes, std::size_t count) {
    auto* t = static_cast<LimitedConversion*>(p);
    return Keep(t->score, bytes, count) || t->context->StopForSink();
  };
  auto context = std::make_unique<ConversionContext>(conversion, write, &target);
  target.context = context.get();
  context->Run();
  score.status = context->result.status;
  return score;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::vector<uint8_t> file;
  if (size < 4 || data[0] != 'M' || data[1] != 'T' || data[2] != 'h' || data[3] != 'd') {
    file.assign(kHead, kHead + sizeof kHead);
  }
  file.insert(file.end(), data, data + size);
  Score bytewise = ConvertOnce(file, false);
  Score stepping = ConvertOnce(file, true);
  if (bytewise.status != stepping.status || bytewise.bytes != stepping.bytes) {
    std::fprintf(stderr, "format 0 stepping differs: status %d and %d, %zu and %zu bytes\n",
                 static_cast<int>(bytewise.status), static_cast<int>(stepping.status), bytewise.bytes.size(),
                 stepping.bytes.size());
    std::abort();
  }
  return 0;
}
