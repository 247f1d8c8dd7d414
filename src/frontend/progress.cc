#include "frontend/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "job/sizes.h"

std::string ByteSize(uint64_t bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes);
  int unit = 0;
  // The bound on `unit` is the last index of kUnits; the largest uint64_t is about 16 EiB, so the
  // value is below 1024 by then.
  while (value >= 1024 && unit < 6) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  if (value < 100) {
    // Rounded down, so that a file one byte short of 2 MiB never shows as 2.0.
    std::snprintf(text, sizeof text, "%.1f %s", std::floor(value * 10) / 10, kUnits[unit]);
    return text;
  }
  return GroupDigits(static_cast<uint64_t>(value)) + " " + kUnits[unit];
}

std::string Duration(double seconds) {
  // Written as a negation so that NaN, which fails every comparison, becomes 0 along with the
  // negatives; with the cap below, the cast to an integer is always in range.
  if (!(seconds >= 0)) seconds = 0;
  if (seconds > 359999999) seconds = 359999999;  // 99,999 hours: an estimate, not a promise
  const uint64_t whole = static_cast<uint64_t>(seconds);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02u:%02u", static_cast<unsigned long long>(whole / 3600),
                  static_cast<unsigned>(whole / 60 % 60), static_cast<unsigned>(whole % 60));
  } else {
    std::snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(whole / 60), static_cast<unsigned>(whole % 60));
  }
  return text;
}

namespace {

std::string Rate(const Progress& p) {
  // Also keeps the division below from a zero elapsed time.
  if (p.elapsed <= 0 || p.filesDone == 0) return "- files/s";
  const double rate = static_cast<double>(p.filesDone) / p.elapsed;
  char text[48];
  if (rate < 10) {
    std::snprintf(text, sizeof text, "%.1f files/s", rate);
    return text;
  }
  return GroupDigits(static_cast<uint64_t>(rate + 0.5)) + " files/s";
}

// The time left at the rate so far; by files when the sizes are unknown.
std::string TimeLeft(const Progress& p) {
  double done = static_cast<double>(p.bytesDone), total = static_cast<double>(p.bytesTotal);
  // One choice serves both figures, so bytes are never set against files.
  if (p.bytesTotal == 0 || p.bytesDone == 0) {
    done = static_cast<double>(p.filesDone);
    total = static_cast<double>(p.filesTotal);
  }
  if (done <= 0 || p.elapsed <= 0) return "-:-- left";
  // With 25 of 100 bytes done in 30 seconds, 30 * 75 / 25 gives 90, shown as "1:30 left".
  const double left = total > done ? p.elapsed * (total - done) / done : 0;
  return Duration(left) + " left";
}

}  // namespace

std::string ProgressLine(const Progress& p, int columns) {
  // The facts in the order they stand, and in the order they give way when
  // the line is too narrow for them: the rate first, then the time so far,
  // then the bytes; then the bar, then the time left. The files stay.
  enum { kFiles, kBytes, kElapsed, kRate, kLeft, kFacts };
  const std::string facts[kFacts] = {GroupDigits(p.filesDone) + "/" + GroupDigits(p.filesTotal) + " files",
                                     ByteSize(p.bytesDone) + "/" + ByteSize(p.bytesTotal), Duration(p.elapsed),
                                     Rate(p), TimeLeft(p)};
  // Facts dropped in the first loop below stay dropped in the second, which therefore starts with
  // the files and the time left.
  bool shown[kFacts] = {true, true, true, true, true};
  const int room = columns - 1;  // the cursor never wraps
  const auto line = [&] {
    std::string text;
    for (int i = 0; i < kFacts; ++i)
      if (shown[i]) text += (text.empty() ? "" : "  ") + facts[i];
    return text;
  };
  // "[" bar "] " before the facts, 10 to 40 cells wide.
  const auto withBar = [&](std::string& text) {
    const std::string rest = line();
    // The 3 counts "[", "]" and the space. The sizes are cast to int because `room` can be
    // negative, and an unsigned comparison would turn that into a huge width.
    const int cells = std::min(40, room - static_cast<int>(rest.size()) - 3);
    if (cells < 10) return false;
    const uint64_t total = p.filesTotal > 0 ? p.filesTotal : 1;
    // Rounds down, so the bar is full only when every file is done: 999 of 1,000 fills 39 of 40
    // cells.
    const auto filled = static_cast<int>(static_cast<uint64_t>(cells) * std::min(p.filesDone, total) / total);
    text.assign(1, '[');
    text.append(static_cast<std::size_t>(filled), '#');
    text.append(static_cast<std::size_t>(cells - filled), '.');
    text += "] ";
    text += rest;
    return true;
  };
  std::string text;
  // -1 drops nothing, so the full line is tried first.
  for (int drop : {-1, int{kRate}, int{kElapsed}, int{kBytes}}) {
    if (drop >= 0) shown[drop] = false;
    if (withBar(text)) return text;
  }
  for (int drop : {-1, int{kLeft}}) {
    if (drop >= 0) shown[drop] = false;
    text = line();
    if (static_cast<int>(text.size()) <= room) return text;
  }
  return std::string();
}

std::string SummaryLine(const std::string& program, uint64_t total, uint64_t converted, uint64_t failed,
                        uint64_t notConverted, std::optional<uint64_t> upToDate) {
  std::string line = program + ": " + GroupDigits(total) + (total == 1 ? " file: " : " files: ") +
                     GroupDigits(converted) + " converted, " + GroupDigits(failed) + " failed";
  // Tests that a count was given, not its value: a count of 0 is still printed.
  if (upToDate) line += ", " + GroupDigits(*upToDate) + " up to date";
  if (notConverted > 0) line += ", " + GroupDigits(notConverted) + " not converted (interrupted)";
  return line + "\n";
}
