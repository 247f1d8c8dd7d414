#!/bin/sh
# usage: sh score_lines_test.sh ZELK SOURCE_DIR
# The examples of the manual's READING THE SCORE: for each one, the MIDI file
# that it describes is built here from its bytes and converted by the real
# program, and the body of its track must be exactly the lines that the
# manual shows (there with tabs as spaces and "-" as "\-").
set -eu
zelk=$1
source=$2
. "$source/tests/install/common.sh"

# bytes HEX...: the bytes given in hexadecimal, on standard output.
bytes() {
  for byte in "$@"; do
    # shellcheck disable=SC2059
    printf "\\$(printf %03o "0x$byte")"
  done
}

# song FILE HEX...: a format 1 file of one track, 480 ticks per quarter
# note, whose track chunk holds the events given in hexadecimal.
song() {
  file=$1
  shift
  n=$#
  {
    printf 'MThd\000\000\000\006\000\001\000\001\001\340MTrk'
    bytes "$(printf %02x $((n >> 24 & 255)))" "$(printf %02x $((n >> 16 & 255)))" \
      "$(printf %02x $((n >> 8 & 255)))" "$(printf %02x $((n & 255)))"
    bytes "$@"
  } > "$file"
}

# The files of the examples, by name: the switches, then the track's events.
# Notes: 90 note-on, 80 note-off; 3C is key 60 (middle C); 83 60 is a delta
# time of 480 ticks, 81 70 of 240.
example() {
  case "$1" in
    velocities) echo "- 00 90 3C 64 83 60 80 3C 28 00 90 40 5A 83 60 90 40 00 00 FF 2F 00" ;;
    direct) echo "-D 00 90 3C 64 83 60 80 3C 28 00 FF 2F 00" ;;
    chord) echo "- 00 90 3C 64 00 90 40 5A 81 70 80 40 40 81 70 80 3C 40 00 90 43 64 81 70 80 43 40 81 70 FF 2F 00" ;;
    held) echo "- 00 90 3C 64 81 70 C0 05 81 70 80 3C 40 00 FF 2F 00" ;;
    length0) echo "- 00 90 3C 64 81 70 C0 05 00 80 3C 40 81 70 FF 2F 00" ;;
    rests) echo "- 83 60 90 3C 64 81 70 80 3C 40 00 C0 05 83 60 90 3E 64 81 70 80 3E 40 00 FF 2F 00" ;;
    measures) echo "- 00 90 3C 64 87 40 80 3C 40 00 90 3E 64 8B 20 80 3E 40 00 90 40 64 83 60 80 40 40 00 FF 2F 00" ;;
    long-rest) echo "- 00 90 3C 64 83 60 80 3C 40 00 C0 05 B8 20 90 3E 64 83 60 80 3E 40 00 FF 2F 00" ;;
    bounded) echo "- 89 93 FF 00 90 3C 64 8F 00 80 3C 40 00 FF 2F 00" ;;
    channels) echo "- 00 C0 05 00 C9 00 00 C0 06 00 FF 2F 00" ;;
    short|long)
      sw=-; [ "$1" = long ] && sw=-W
      # program change, volume, panpot, expression, modulation, channel
      # pressure, pitch bend, the marker "Verse", tempo 500000, GM system on
      echo "$sw 00 C0 05 00 B0 07 64 00 B0 0A 40 00 B0 0B 7F 00 B0 01 40 00 D0 0A 00 E0 00 40" \
        "00 FF 06 05 56 65 72 73 65 00 FF 51 03 07 A1 20 00 F0 05 7E 7F 09 01 F7 00 FF 2F 00" ;;
    bytes) echo "- 00 C0 05 00 FF 00 02 00 01 00 FF 7F 03 00 00 41 00 F0 0A 41 10 42 12 40 00 04 7F 3D F7 00 FF 2F 00" ;;
    xlists) echo "- 00 F7 02 41 42 00 F0 05 7E 10 09 01 F7 00 FF 2F 00" ;;
    *) return 1 ;;
  esac
}

page="$source/zelk.1"
names=$(sed -n 's/^\.\\" example: \(.*\)$/\1/p' "$page")
[ -n "$names" ] || fail "no examples in the manual"
count=0
for name in $names; do
  spec=$(example "$name") || fail "the manual's example $name has no file in this test"
  # shellcheck disable=SC2086
  set -- $spec
  switch=$1
  shift
  song "$scratch/$name.mid" "$@"
  if [ "$switch" = - ]; then set --; else set -- "$switch"; fi
  status=0
  (ulimit -f 1000 && timeout 10 "$zelk" "$@" "$scratch/$name.mid" "$scratch/$name.zlk") 2> "$scratch/err" || status=$?
  [ "$status" -eq 0 ] || fail "$name: exit status $status: $(cat "$scratch/err")"
  [ ! -s "$scratch/err" ] || fail "$name: $(cat "$scratch/err")"
  # The body of track 1: the lines after its first measure comment, up to
  # the empty line that ends the track.
  tr -d '\r' < "$scratch/$name.zlk" \
    | awk 'found && $0 == "" { exit } found { print } $0 == "1\t\t\t\t; Meas   1" { found = 1 }' \
    | expand > "$scratch/written"
  awk -v name="$name" '
    $0 == ".\\\" example: " name { found = 1; next }
    found == 1 && $0 == ".EX" { found = 2; next }
    found == 2 && $0 == ".EE" { exit }
    found == 2 { print }' "$page" | sed 's/\\-/-/g; s/\\e/\\/g' > "$scratch/shown"
  [ -s "$scratch/shown" ] || fail "$name: no example lines in the manual"
  cmp -s "$scratch/shown" "$scratch/written" \
    || fail "$name: the manual shows $(cat "$scratch/shown"), zelk writes $(cat "$scratch/written")"
  count=$((count + 1))
done
[ "$count" -ge 14 ] || fail "only $count examples found"
echo "manual examples: $count ok"
