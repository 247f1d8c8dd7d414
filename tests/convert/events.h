// Shorthands for writing track event bytes in tests.
#pragma once

#include <initializer_list>

#include "support/smf.h"

// Concatenates byte runs: Join({D(0), {0x90, 60, 100}, D(480), {0x80, 60, 64}}).
inline Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// A delta time.
inline Bytes D(uint32_t ticks) { return Vlq(ticks); }
inline const Bytes kEndOfTrack = {0xFF, 0x2F, 0x00};

// Body lines of track 1 of a one-track format 1 file at 480 ticks per quarter.
inline std::vector<std::string> Body(const Bytes& events) {
  return TrackLines(Convert(Smf::Format1(480).Track(events)).output, 1);
}
