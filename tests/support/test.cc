#include "support/test.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <memory>
#include <string_view>

#include "platform/process_exit.h"

Bytes Vlq(uint32_t value) {
  Bytes out;
  out.insert(out.begin(), static_cast<uint8_t>(value & 0x7F));
  while ((value >>= 7) != 0) out.insert(out.begin(), static_cast<uint8_t>(0x80 | (value & 0x7F)));
  return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes MetaText(uint8_t type, const std::string& text) {
  return Join({{0xFF, type}, Vlq(static_cast<uint32_t>(text.size())), AsBytes(text)});
}

Smf& Smf::Track(const Bytes& events) {
  tracks.push_back(events);
  return *this;
}

Bytes Smf::Build() const {
  int count = trackCount < 0 ? static_cast<int>(tracks.size()) : trackCount;
  Bytes out = {'M', 'T', 'h', 'd', 0, 0, 0, 6,
               static_cast<uint8_t>(format >> 8), static_cast<uint8_t>(format),
               static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count),
               static_cast<uint8_t>(division >> 8), static_cast<uint8_t>(division)};
  for (const Bytes& t : tracks) {
    uint32_t n = static_cast<uint32_t>(t.size());
    Bytes head = {'M', 'T', 'r', 'k', static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                  static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), t.begin(), t.end());
  }
  return out;
}

namespace {

void ThrowExit(int status) { throw Exited{status}; }

// With ZELK_SEED_DIR set, every file converted in process is also saved
// there (fuzz/make_seeds.sh collects the fuzz seeds this way).
void SaveSeedIfAsked(const Bytes& file) {
  const char* dir = std::getenv("ZELK_SEED_DIR");
  if (dir == nullptr) return;
  static int count = 0;
  std::FILE* f = std::fopen((std::string(dir) + "/" + std::to_string(count++)).c_str(), "wb");
  if (f == nullptr) return;
  if (!file.empty()) std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
}

zelk::Options OptionsFor(const Bytes& file, const Setup& setup) {
  SaveSeedIfAsked(file);
  zelk::Options options;
  options.inputName = "test.mid";
  if (setup) setup(options);
  return options;
}

}  // namespace

ExitHookScope::ExitHookScope() { SetExitHook(ThrowExit); }
ExitHookScope::~ExitHookScope() { SetExitHook(nullptr); }

Conversion Convert(const Bytes& file, const Setup& setup) {
  zelk::Options options = OptionsFor(file, setup);
  Conversion run;
  run.result = zelk::Convert(file, options, [&run](std::string_view bytes) {
    if (run.output.size() + bytes.size() > kScoreLimit) return false;
    run.output.append(bytes);
    return true;
  });
  run.status = run.result.ok() ? 0 : 1;
  return run;
}

ContextRun ConvertInContext(const Bytes& file, const Setup& setup, bool format0Stepping) {
  zelk::Options options = OptionsFor(file, setup);
  ContextRun run;
  ConversionOptions conversion = ConversionOptionsOf(file, options);
  conversion.format0Stepping = format0Stepping ? 1 : 0;
  auto append = [](void* output, const char* bytes, std::size_t count) {
    static_cast<std::string*>(output)->append(bytes, count);
    return true;
  };
  auto context = std::make_unique<ConversionContext>(conversion, append, &run.output);
  context->Run();
  run.result = context->result;
  run.status = run.result.ok() ? 0 : 1;
  run.state = context->state;
  run.format0Steps = context->format0.steps;
  return run;
}

Conversion Convert(const Smf& smf, const Setup& setup) { return Convert(smf.Build(), setup); }

LineList Lines(const std::string& output) {
  LineList lines;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "last line has no CR LF: " << output.substr(start);
      lines.push_back(output.substr(start));
      break;
    }
    lines.push_back(output.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

LineList TrackLines(const std::string& output, int n) {
  LineList all = Lines(output);
  std::string prefix = std::to_string(n) + "\t";
  LineList body;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].rfind(prefix + "@%0 ", 0) != 0) continue;
    for (std::size_t j = i + 2; j < all.size() && !all[j].empty(); ++j) body.push_back(all[j]);
    break;
  }
  return body;
}

LineList Body(const Bytes& events) { return TrackLines(Convert(Smf::Format1(480).Track(events)).output, 1); }
