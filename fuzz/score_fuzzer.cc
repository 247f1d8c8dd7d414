// Fuzz target: the way back (zelk::ToMidi) on any bytes as a score.
//
// A score that compiles must give a file that converts whole, and the score
// of that file must compile again; read in pieces (of a size the input's
// first byte chooses), the same bytes must give the same file or the same
// fault; anything else aborts. The sanitizers watch the reader on every
// input, and a bad score must say where.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "zelk/zelk.h"

namespace {

constexpr std::size_t kScoreLimit = std::size_t{4} << 20;

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "score fuzzer: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  zelk::Options options;
  options.inputName = "fuzz.zlk";
  std::string midi;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const zelk::ScoreResult compiled = zelk::ToMidi(text, options, midi);
  // The same score in pieces of 1 to 64 bytes.
  const std::size_t piece = size == 0 ? 1 : std::size_t{data[0] & 0x3Fu} + 1;
  std::size_t at = 0;
  std::string pieces;
  const zelk::ScoreResult read = zelk::ToMidi(
      [&](char* buffer, std::size_t room) {
        const std::size_t n = std::min({room, piece, size - at});
        std::copy_n(text.data() + at, n, buffer);
        at += n;
        return n;
      },
      options, [&](std::string_view bytes) { return pieces.append(bytes), true; });
  if (read.failure != compiled.failure || read.line != compiled.line || read.column != compiled.column ||
      pieces != midi || read.diagnostic.arguments != compiled.diagnostic.arguments)
    Fault("a score read in pieces compiles to something else");
  if (!compiled.ok()) {
    if (compiled.failure != zelk::Failure::kBadScore || compiled.line == 0 || compiled.column == 0)
      Fault("a score refused without its line and column");
    if (!midi.empty()) Fault("a bad score gave bytes");
    return 0;
  }
  std::string score;
  const zelk::Sink keep = [&](std::string_view piece) {
    if (score.size() + piece.size() > kScoreLimit) return false;
    score.append(piece);
    return true;
  };
  const zelk::Result converted =
      zelk::Convert(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(midi.data()), midi.size()), options, keep);
  if (converted.status == zelk::Status::kSinkStopped) return 0;  // a long file of long rests
  if (!converted.ok()) Fault("the file a score compiled to does not convert whole");
  std::string again;
  if (!zelk::ToMidi(score, options, again).ok()) Fault("the score of a compiled file does not compile");
  return 0;
}
