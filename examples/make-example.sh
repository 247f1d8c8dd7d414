#!/bin/sh
# Writes the example Standard MIDI File: a format 1 file with a conductor
# track (title, copyright, tempo, time and key signature) and one piano track
# playing the first phrase of "Twinkle, Twinkle, Little Star" (a traditional
# tune), at 480 ticks per quarter note.
#
# usage: sh examples/make-example.sh [OUTPUT]   (default: examples/twinkle.mid)
set -eu

out=${1:-$(dirname "$0")/twinkle.mid}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# bytes N...: writes each decimal number as one byte.
bytes() {
  for b in "$@"; do
    # shellcheck disable=SC2059
    printf "\\$(printf '%03o' "$b")"
  done
}

# meta TYPE TEXT: a meta event at delta time 0 holding TEXT (under 128 bytes).
meta() {
  bytes 0 255 "$1" "$(printf '%s' "$2" | wc -c)"
  printf '%s' "$2"
}

# note KEY GATE-VLQ...: a quarter or half note: on at once, off after the
# gate, the next event 24 ticks later.
note() {
  key=$1
  shift
  bytes 144 "$key" 100
  bytes "$@" 128 "$key" 64
}

# chunk TAG FILE: the chunk with its 32-bit big-endian length.
chunk() {
  n=$(wc -c < "$2")
  printf '%s' "$1"
  bytes $((n >> 24 & 255)) $((n >> 16 & 255)) $((n >> 8 & 255)) $((n & 255))
  cat "$2"
}

{
  meta 3 "Twinkle, Twinkle, Little Star"
  meta 2 "Traditional; this file is part of zelk"
  bytes 0 255 81 3 7 161 32     # tempo: 500000 microseconds per quarter
  bytes 0 255 88 4 4 2 24 8     # 4/4
  bytes 0 255 89 2 0 0          # C major
  bytes 0 255 47 0
} > "$tmp/conductor"

quarter="131 72"  # 456 ticks
half="135 40"     # 936 ticks
{
  meta 3 "Piano"
  bytes 0 192 0        # program 1, acoustic grand piano
  bytes 0 176 7 100    # volume 100
  bytes 0
  for key in 60 60 67 67 69 69; do
    note "$key" $quarter
    bytes 24
  done
  note 67 $half
  bytes 24
  for key in 65 65 64 64 62 62; do
    note "$key" $quarter
    bytes 24
  done
  note 60 $half
  bytes 24 255 47 0
} > "$tmp/piano"

{
  printf 'MThd'
  bytes 0 0 0 6 0 1 0 2 1 224   # format 1, 2 tracks, division 480
  chunk MTrk "$tmp/conductor"
  chunk MTrk "$tmp/piano"
} > "$out"
echo "wrote $out"
