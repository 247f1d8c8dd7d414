// Small Standard MIDI Files built from bytes, and an in-process run of the
// conversion on them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A variable-length quantity.
Bytes Vlq(uint32_t value);

struct Smf {
  static Smf Format0(int division) { return Smf(0, division); }
  static Smf Format1(int division) { return Smf(1, division); }
  Smf(int format, int division) : format(format), division(division) {}

  // Appends an "MTrk" chunk holding these event bytes, its length counted.
  Smf& Track(const Bytes& events);
  // Overrides the track count written in the header.
  Smf& Tracks(int count) { trackCount = count; return *this; }
  Bytes Build() const;

  int format;
  int division;
  int trackCount = -1;  // -1: the number of Track() calls
  std::vector<Bytes> tracks;
};

struct Conversion {
  int status = 0;      // 0, or the exit status of a fatal diagnostic
  std::string output;  // the score file's bytes, CR LF line ends included
};

// Older name; inside a TEST body it needs its "::" (testing::Test::Run).
using Run = Conversion;

// Runs the whole conversion in this process on `file`. `setup` may set
// option flags on the global RunOptions before the run (they start at their
// defaults: modeMask 3, everything else off).
Conversion Convert(const Bytes& file, const std::function<void()>& setup = {});
Conversion Convert(const Smf& smf, const std::function<void()>& setup = {});

// The lines of a score; fails the test if a line does not end in CR LF.
std::vector<std::string> Lines(const std::string& output);
// The body of MML track n: its lines after the two header lines (the
// initialisation line and the first measure comment), each still with its
// "n\t" prefix, up to the empty line that closes the track.
std::vector<std::string> TrackLines(const std::string& output, int n);
