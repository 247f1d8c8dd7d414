// Micro-benchmarks of the hot paths of a conversion: the per-byte reader,
// the scheduler's flush, and the number formatting of the score writer (next
// to snprintf, which it replaces). With ZELK_BENCH_FILE naming a MIDI file,
// also the whole conversion of that file, read from memory.
//
//   build/bench/zelk_bench [--benchmark_filter=REGEX]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "convert/convert.h"
#include "zelk/zelk.h"

using namespace zelk::detail;

namespace {

bool Discard(void*, const char*, std::size_t) { return true; }

// A conversion of `bytes` whose score is thrown away, its reader at the
// first byte, as the program reads its input.
std::unique_ptr<ConversionContext> StartInput(const std::vector<uint8_t>& bytes) {
  ConversionOptions input;
  input.inData = bytes.data();
  input.inSize = bytes.size();
  auto context = std::make_unique<ConversionContext>(input, Discard, nullptr);
  context->StartReading();
  return context;
}

void BM_GetByte(benchmark::State& s) {
  std::vector<uint8_t> bytes(1 << 20);
  std::mt19937 random(1);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  auto context = StartInput(bytes);
  for (auto _ : s) {
    context->StartReading();
    unsigned sum = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) sum += context->GetByte();
    benchmark::DoNotOptimize(sum);
  }
  s.SetBytesProcessed(static_cast<int64_t>(s.iterations() * bytes.size()));
}
BENCHMARK(BM_GetByte);

// Delta times as a sequencer writes them: mostly one byte, some two or three.
void BM_GetDelta(benchmark::State& s) {
  std::vector<uint8_t> bytes;
  std::mt19937 random(2);
  std::size_t count = 0;
  while (bytes.size() < (1 << 20) - 3) {
    auto roll = static_cast<unsigned>(random() % 100);
    auto value = static_cast<uint32_t>(roll < 75 ? random() % 128 : roll < 95 ? 128 + random() % 16000 : 16384 + random() % 2000000);
    if (value >= 16384) bytes.push_back(static_cast<uint8_t>(0x80 | (value >> 14)));
    if (value >= 128) bytes.push_back(static_cast<uint8_t>(0x80 | ((value >> 7) & 0x7F)));
    bytes.push_back(static_cast<uint8_t>(value & 0x7F));
    ++count;
  }
  auto context = StartInput(bytes);
  for (auto _ : s) {
    context->StartReading();
    uint32_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += context->GetDelta();
    benchmark::DoNotOptimize(sum);
  }
  s.SetItemsProcessed(static_cast<int64_t>(s.iterations() * count));
  s.SetBytesProcessed(static_cast<int64_t>(s.iterations() * bytes.size()));
}
BENCHMARK(BM_GetDelta);

// The state at the start of a pass of a format 1 file at 480 ticks per
// quarter note in 4/4.
void StartPass(ConversionContext& context) {
  context.file = FileState{};
  context.file.division = 480;
  context.pass = PassState{};
  context.pass.barOffset = -1920;
  context.pass.lineStartPending = 1;
}

// A pending note that starts no earlier and comes no earlier in its chord
// than those pending before it: it joins the end of the pending list, as the
// dispatcher's note-on would put it there.
void Pend(ConversionContext& context, int key, int32_t start, int32_t end, int16_t order) {
  PassState& pass = context.pass;
  pass.noteStart[key] = start;
  pass.noteEnd[key] = end;
  pass.noteOrder[key] = order;
  pass.noteOnVelocity[key] = 100;
  pass.noteOffVelocity[key] = 64;
  pass.pendingKeys[pass.pendingEnd++] = static_cast<uint8_t>(key);
}

// `notes` keys struck together at each beat and released before the next;
// one flush per beat writes them (and a measure comment every four beats).
void BM_FlushNotes(benchmark::State& s) {
  const int notes = static_cast<int>(s.range(0));
  auto context = StartInput({});
  PassState& pass = context->pass;
  StartPass(*context);
  for (auto _ : s) {
    if (pass.emittedTime > (1 << 30)) StartPass(*context);
    int32_t t = pass.emittedTime;
    for (int i = 0; i < notes; ++i) Pend(*context, 48 + 7 * i, t, t + 400, static_cast<int16_t>(i));
    pass.currentTime = t + 480;
    context->FlushNotes();
  }
  s.SetItemsProcessed(static_cast<int64_t>(s.iterations()) * notes);
}
BENCHMARK(BM_FlushNotes)->Arg(1)->Arg(4);

// A flush with nothing pending and nothing to write, as before most
// controller, pitch-bend and pressure events.
void BM_FlushNotesEmpty(benchmark::State& s) {
  auto context = StartInput({});
  StartPass(*context);
  for (auto _ : s) context->FlushNotes();
}
BENCHMARK(BM_FlushNotesEmpty);

// Number formatting: a field of the score, as TextOut writes it and as
// snprintf and a copy would.
std::unique_ptr<TextOut> NullOut() {
  auto out = std::make_unique<TextOut>();
  out->Attach(std::fopen("/dev/null", "wb"));
  return out;
}

enum Field { kVelocity, kTicks, kBend };

int64_t FieldValue(Field field, uint32_t i) {
  switch (field) {
    case kVelocity: return i % 128;            // "%3d"
    case kTicks: return (i * 37) % 2000;       // "%ld"
    case kBend: return (i * 97) % 16384 - 8192;  // "%5d"
  }
  return 0;
}

void BM_TextOutNumber(benchmark::State& s) {
  Field field = static_cast<Field>(s.range(0));
  int width = field == kVelocity ? 3 : field == kBend ? 5 : 0;
  auto out = NullOut();
  uint32_t i = 0;
  for (auto _ : s) out->DecWidth(FieldValue(field, i++), width);
  s.SetItemsProcessed(static_cast<int64_t>(s.iterations()));
  out->Close();
}
BENCHMARK(BM_TextOutNumber)->Arg(kVelocity)->Arg(kTicks)->Arg(kBend);

void BM_SnprintfNumber(benchmark::State& s) {
  Field field = static_cast<Field>(s.range(0));
  const char* format = field == kVelocity ? "%3ld" : field == kBend ? "%5ld" : "%ld";
  auto out = NullOut();
  uint32_t i = 0;
  char text[32];
  for (auto _ : s) {
    int n = std::snprintf(text, sizeof text, format, static_cast<long>(FieldValue(field, i++)));
    out->Write(std::string_view(text, static_cast<std::size_t>(n)));
  }
  s.SetItemsProcessed(static_cast<int64_t>(s.iterations()));
  out->Close();
}
BENCHMARK(BM_SnprintfNumber)->Arg(kVelocity)->Arg(kTicks)->Arg(kBend);

void BM_TextOutHex2(benchmark::State& s) {
  auto out = NullOut();
  unsigned i = 0;
  for (auto _ : s) out->Hex2(i++ & 0xFF);
  s.SetItemsProcessed(static_cast<int64_t>(s.iterations()));
  out->Close();
}
BENCHMARK(BM_TextOutHex2);

// A typical note line: prefix, pitch, velocity, step and gate.
void BM_TextOutNoteLine(benchmark::State& s) {
  auto out = NullOut();
  uint32_t i = 0;
  for (auto _ : s) {
    out->Dec(3);
    out->Put('\t');
    out->Write("o4c ");
    out->Put(' ');
    out->Put('(');
    out->DecWidth(i % 128, 3);
    out->Put(')');
    out->Dec((i * 37) % 2000);
    out->Put(',');
    out->Dec((i * 13) % 2000);
    out->Put('\n');
    ++i;
  }
  s.SetItemsProcessed(static_cast<int64_t>(s.iterations()));
  out->Close();
}
BENCHMARK(BM_TextOutNoteLine);

// The whole conversion of ZELK_BENCH_FILE through the library, read from
// memory, the score thrown away.
void BM_ConvertFile(benchmark::State& s) {
  const char* path = std::getenv("ZELK_BENCH_FILE");
  std::FILE* file = path != nullptr ? std::fopen(path, "rb") : nullptr;
  if (file == nullptr) {
    s.SkipWithError("set ZELK_BENCH_FILE to a MIDI file");
    return;
  }
  std::vector<uint8_t> bytes;
  for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(file);
  zelk::Options switches;
  switches.inputName = path;
  for (auto _ : s) {
    zelk::Result result = zelk::Convert(bytes, switches, [](std::string_view) { return true; });
    benchmark::DoNotOptimize(result.bytesWritten);
  }
  s.SetBytesProcessed(static_cast<int64_t>(s.iterations() * bytes.size()));
}
BENCHMARK(BM_ConvertFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
