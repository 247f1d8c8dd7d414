// Whole-score properties, over seeded generated files and the real files of
// the corpus: every run succeeds, the score has CR LF line ends only, its
// header and song block stand in place, there is one MML track per track
// chunk (17 for format 0), and in every track the rests and note steps add
// up to the tick of the end-of-track event.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/test.h"

namespace {

struct TrackInfo {
  uint32_t endTick;
};

// Reads the chunks of a well-formed file by their lengths (independently of
// the converter's tag search) and gives the end tick of every track chunk.
std::vector<TrackInfo> ScanTracks(const Bytes& f, int* format) {
  std::vector<TrackInfo> tracks;
  size_t p = 0;
  auto u32 = [&](size_t at) { return uint32_t{f[at]} << 24 | uint32_t{f[at + 1]} << 16 | uint32_t{f[at + 2]} << 8 | f[at + 3]; };
  *format = f[8] << 8 | f[9];
  p = 8 + u32(4);
  while (p + 8 <= f.size()) {
    uint32_t len = u32(p + 4);
    bool isTrack = std::equal(f.begin() + p, f.begin() + p + 4, "MTrk");
    size_t q = p + 8, end = p + 8 + len;
    p = end;
    if (!isTrack) continue;
    uint32_t tick = 0;
    auto vlq = [&] {
      uint32_t v = 0;
      uint8_t b;
      do {
        b = f[q++];
        v = (v << 7) | (b & 0x7F);
      } while (b & 0x80);
      return v;
    };
    uint8_t status = 0;
    while (q < end) {
      tick += vlq();
      uint8_t b = f[q];
      if (b == 0xFF) {
        uint8_t type = f[q + 1];
        q += 2;
        uint32_t n = vlq();
        if (type == 0x2F) break;
        q += n;
      } else if (b == 0xF0 || b == 0xF7) {
        ++q;
        q += vlq();
      } else {
        if (b & 0x80) {
          status = b;
          ++q;
        }
        int kind = status & 0xF0;
        q += (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
      }
    }
    tracks.push_back({tick});
  }
  return tracks;
}

// The ticks a body line stands for: the length of a rest, the step of a
// note entry, 0 for anything else.
int64_t TicksOf(const std::string& text) {
  size_t i = 0;
  auto number = [&](size_t at) {
    size_t end = at;
    if (end < text.size() && text[end] == '-') ++end;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    return end;
  };
  if (text.rfind("R", 0) == 0 || text.rfind(" R", 0) == 0) {
    i = text[0] == ' ' ? 2 : 1;
    size_t end = number(i);
    return end == text.size() && end > i ? std::stoll(text.substr(i)) : 0;
  }
  if (text.empty() || text[0] != 'o') return 0;
  i = number(1);
  if (i == 1 || i + 3 > text.size()) return 0;
  i += 2;  // the pitch name
  if (text[i] != ' ' && text[i] != '*') return 0;  // a note entry's mark
  ++i;
  if (text[i] == '(') {
    i = text.find(')', i);
    if (i == std::string::npos) return 0;
  }
  ++i;  // past ")" or the single space
  size_t end = number(i);
  EXPECT_GT(end, i) << text;
  return end > i ? std::stoll(text.substr(i, end - i)) : 0;
}

// Checks the properties of one converted file; `name` labels failures.
void CheckScore(const Bytes& file, const std::string& name) {
  int format = 0;
  std::vector<TrackInfo> tracks = ScanTracks(file, &format);
  Conversion run = Convert(file);
  ASSERT_EQ(run.status, 0) << name;
  for (size_t i = 0; i < run.output.size(); ++i) {
    if (run.output[i] == '\n') {
      ASSERT_TRUE(i > 0 && run.output[i - 1] == '\r') << name << " at " << i;
    }
    if (run.output[i] == '\r') {
      ASSERT_TRUE(i + 1 < run.output.size() && run.output[i + 1] == '\n') << name << " at " << i;
    }
  }
  std::vector<std::string> lines = Lines(run.output);
  ASSERT_GT(lines.size(), 20u) << name;
  EXPECT_EQ(lines[0], ";\tConverted by ZELK") << name;
  EXPECT_EQ(lines[3], "#FORMAT\t\t1") << name;
  size_t tempo = 0;
  while (tempo < lines.size() && lines[tempo].rfind(";#TEMPO\t\t", 0) != 0) ++tempo;
  ASSERT_LT(tempo + 8, lines.size()) << name;
  EXPECT_EQ(lines[tempo + 1].rfind("#TEMPO-M\t", 0), 0u) << name;
  EXPECT_EQ(lines[tempo + 2].rfind("#BEAT\t\t", 0), 0u) << name;
  EXPECT_EQ(lines[tempo + 3].rfind("#KEY\t\t", 0), 0u) << name;
  EXPECT_EQ(lines[tempo + 8].rfind("#MEMO\t\t\"", 0), 0u) << name;

  size_t passes = format == 0 ? 17 : tracks.size();
  for (size_t t = 0; t < passes; ++t) {
    std::string prefix = std::to_string(t + 1) + "\t";
    std::vector<std::string> body = TrackLines(run.output, static_cast<int>(t + 1));
    ASSERT_FALSE(body.empty()) << name << " track " << t + 1;
    EXPECT_EQ(body.back(), prefix + "@E") << name;
    int64_t sum = 0;
    for (const std::string& line : body) {
      ASSERT_EQ(line.rfind(prefix, 0), 0u) << name << ": " << line;
      sum += TicksOf(line.substr(prefix.size()));
    }
    uint32_t end = tracks[format == 0 ? 0 : t].endTick;
    EXPECT_EQ(sum, int64_t{end}) << name << " track " << t + 1;
  }
  EXPECT_TRUE(TrackLines(run.output, static_cast<int>(passes) + 1).empty()) << name;
}

TEST(ScoreProperties, GeneratedFiles) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    CheckScore(GenerateSong(seed), "seed " + std::to_string(seed));
    if (HasFatalFailure()) return;
  }
}

TEST(ScoreProperties, CorpusFiles) {
  std::filesystem::path dir = ZELK_CORPUS_DIR;
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus of real MIDI files at " << dir;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".mid") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CheckScore(file, entry.path().filename().string());
    ++files;
  }
  EXPECT_GT(files, 0);
}

}  // namespace
