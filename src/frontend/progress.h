// The words and numbers of a collection run: the progress line redrawn on a
// terminal, the summary at its end, and sizes as a person reads them.
// Defined in progress.cc.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A size in bytes, in binary units with one decimal below 100 of them:
// "512 B", "1.5 KiB", "12.3 MiB", "1,024 GiB".
std::string ByteSize(uint64_t bytes);

// Seconds as "m:ss", or "h:mm:ss" from an hour on.
std::string Duration(double seconds);

// Where a collection run stands.
struct Progress {
  uint64_t filesDone = 0;
  uint64_t filesTotal = 0;
  uint64_t bytesDone = 0;  // input bytes of the files done
  uint64_t bytesTotal = 0;
  double elapsed = 0;  // seconds since the run began
};

// The progress line, at most `columns` - 1 characters (so that the cursor
// never wraps): a bar of 10 to 40 cells, then files done of the total, bytes
// done of the total, the time elapsed, the rate in files per second and the
// time left, estimated from the bytes done. Where that is too wide, whole
// facts are left out, never a part of one: the rate, the time elapsed, the
// bytes, the bar, the time left, in that order; the files stay (and where
// not even they fit, the line is empty).
std::string ProgressLine(const Progress& progress, int columns);

// "zelk: 1,000 files: 997 converted, 3 failed", with ", 990 up to date"
// when the run was asked to leave files up to date (--update), and ", 12
// not converted (interrupted)" when it was stopped before `notConverted`
// files.
std::string SummaryLine(const std::string& program, uint64_t total, uint64_t converted, uint64_t failed,
                        uint64_t notConverted, std::optional<uint64_t> upToDate = std::nullopt);
