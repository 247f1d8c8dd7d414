// What a Standard MIDI File is, read from its chunks without converting it:
// for zelk.info. Nothing here touches the interpreter.
#pragma once

#include <cstdint>
#include <span>
#include <string>

struct SongFacts {
  bool midi = false;       // a header chunk was found; nothing else is set without one
  int format = 0;          // the header's format (0, 1, 2; any other number as it stands)
  int declaredTracks = 0;  // the header's count of tracks
  int trackChunks = 0;     // the track chunks found
  int division = 0;        // the header's division as a signed 16-bit number (negative: SMPTE frames)
  uint64_t ticks = 0;      // the longest track's length in ticks, to its last event
  double seconds = 0.0;    // the same in seconds, by the tempo changes (format 2: each track by its own)
  int tempos = 0;          // tempo events, in every track
  std::string title;       // the score's "#MUSIC-NAME", as the file's bytes
  std::string copyright;   // the score's "#COPYRIGHT", as the file's bytes
  bool complete = true;    // false: a chunk or an event was cut short, or an event could not be read
};

// Reads `input` as the converter finds its parts: the header from the first
// "MThd" on, the track chunks by their tag "MTrk" (other chunks passed over),
// the song's title and copyright from the meta events at tick 0 at the start
// of the first track (a later one of a kind replacing an earlier).
SongFacts ReadSongFacts(std::span<const uint8_t> input);
