// The helpers every test file shares (test.cc): small Standard MIDI Files
// built from bytes, an in-process run of the conversion on them, the lines of
// a score, and the way back from a fatal diagnostic. Running the real binary
// is in binary.h.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "zelk/zelk.h"

// The tests reach into the library's own parts (zelk::detail) as its code does.
using namespace zelk::detail;

using Bytes = std::vector<uint8_t>;
using LineList = std::vector<std::string>;

// A variable-length quantity.
Bytes Vlq(uint32_t value);
// A delta time.
inline Bytes D(uint32_t ticks) { return Vlq(ticks); }
// Concatenates byte runs: Join({D(0), {0x90, 60, 100}, D(480), {0x80, 60, 64}}).
Bytes Join(std::initializer_list<Bytes> parts);
// The end-of-track meta event (without its delta time).
inline const Bytes kEndOfTrack = {0xFF, 0x2F, 0x00};
// A meta event of `type` holding `text`, its length counted.
Bytes MetaText(uint8_t type, const std::string& text);
// The bytes of a text, and the text of some bytes.
inline Bytes AsBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }
inline std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

struct Smf {
  static Smf Format0(int division) { return Smf(0, division); }
  static Smf Format1(int division) { return Smf(1, division); }
  Smf(int smfFormat, int ticksPerQuarter) : format(smfFormat), division(ticksPerQuarter) {}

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
  int status = 0;      // 0, or 1 where the conversion ended early (as the program's exit status)
  std::string output;  // the score's bytes, CR LF line ends included
  zelk::Result result;
};

// Sets the switches of a conversion (they start at their defaults: modeMask
// 3, everything else off).
using Setup = std::function<void(zelk::Options&)>;
// Each switch that changes the score, alone, and none: "", -D, -W, -V, -M0.
inline const Setup kScoreSwitchSets[] = {
    [](zelk::Options&) {},
    [](zelk::Options& o) { o.direct = true; },
    [](zelk::Options& o) { o.longForm = true; },
    [](zelk::Options& o) { o.verbose = true; },
    [](zelk::Options& o) { o.modeMask = 0; },
};

// One conversion of `file` through the library, as the program makes it
// ("test.mid" for the input's name, no catalog).
// The score is capped at kScoreLimit bytes: past it the sink stops the
// conversion, so a fault that loops fails the test instead of filling the
// memory.
inline constexpr std::size_t kScoreLimit = std::size_t{64} << 20;
Conversion Convert(const Bytes& file, const Setup& setup = {});
Conversion Convert(const Smf& smf, const Setup& setup = {});

// The same conversion in a context of the test's own, for the tests that
// look at the conversion's record afterwards or turn off the format 0
// index.
struct ContextRun : Conversion {
  FileState file;
  PassState pass;  // as the last pass left it
  uint64_t format0Steps = 0;  // steps the format 0 passes took over other passes' events
  std::size_t passesBeside = 0;  // passes converted side by side and written from their buffers
};
// With `passThreads` above 1 the passes go side by side on that many
// threads, whatever the file's size.
ContextRun ConvertInContext(const Bytes& file, const Setup& setup = {}, bool format0Stepping = true,
                            unsigned passThreads = 1);
inline ContextRun ConvertInContext(const Smf& smf) { return ConvertInContext(smf.Build()); }

// A random but well-formed file of format 0 or 1 (the same for the same
// seed): notes with chords, overlaps and running status, controllers,
// pressure, pitch bend, program changes, tempo, texts and system-exclusive
// messages on a few channels.
Bytes GenerateSong(uint32_t seed);
// A format 0 song of about `bytes` bytes whose middle channels are silent: a
// note of channel 1, then notes of channel 16 only. The passes of channels 2
// to 15 write nothing but their track headers.
Bytes SilentMiddleChannels(std::size_t bytes);

// The lines of a score; fails the test if a line does not end in CR LF.
LineList Lines(const std::string& output);
// The body of MML track n: its lines after the two header lines (the
// initialisation line and the first measure comment), each still with its
// "n\t" prefix, up to the empty line that closes the track.
LineList TrackLines(const std::string& output, int n);
// Body lines of track 1 of a one-track format 1 file at 480 ticks per quarter.
LineList Body(const Bytes& events);

