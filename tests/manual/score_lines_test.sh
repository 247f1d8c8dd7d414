#!/bin/sh
# usage: sh score_lines_test.sh ZELK SOURCE_DIR
# The examples of the manual's READING THE SCORE: for each one, the MIDI file
# that it describes is built here from its bytes and converted by the real
# program, and the body of its track (after `.\" example: NAME`), or the
# score's first lines (after `.\" score: NAME`), must be exactly the lines
# that the manual shows (there with tabs as spaces and "-" as "\-"). The
# durations and numbers that the manual's words give for an example are
# checked against what the program writes for it (the claims below).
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

# text TEXT: the bytes of TEXT in hexadecimal, for an event's data.
text() {
  printf %s "$1" | od -An -tx1 | tr -s ' \n' '  '
}

# song FILE HEX...: a file of one track, 480 ticks per quarter note, whose
# track chunk holds the events given in hexadecimal; format 1, or format 0
# when FILE's name begins with "format0".
song() {
  file=$1
  shift
  n=$#
  format='\001'
  case "${file##*/}" in format0*) format='\000' ;; esac
  {
    printf "MThd\\000\\000\\000\\006\\000$format\\000\\001\\001\\340MTrk"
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
    # 92 60 is 2400 ticks, 84 90 00 67584
    rest-command) echo "- 00 90 3C 64 83 60 80 3C 40 00 C0 05 92 60 C0 06 00 90 3E 64 83 60 80 3E 40 00 FF 2F 00" ;;
    final-rest) echo "- 00 90 3C 64 83 60 80 3C 40 00 C0 05 84 90 00 FF 2F 00" ;;
    measures) echo "- 00 90 3C 64 87 40 80 3C 40 00 90 3E 64 8B 20 80 3E 40 00 90 40 64 83 60 80 40 40 00 FF 2F 00" ;;
    long-rest) echo "- 00 90 3C 64 83 60 80 3C 40 00 C0 05 B8 20 90 3E 64 83 60 80 3E 40 00 FF 2F 00" ;;
    bounded) echo "- 89 93 FF 00 90 3C 64 8F 00 80 3C 40 00 FF 2F 00" ;;
    channels) echo "- 00 C0 05 00 C9 00 00 C0 06 00 FF 2F 00" ;;
    short|long)
      sw=-; [ "$1" = long ] && sw=-W
      # program change, volume, panpot, expression, modulation, channel
      # pressure, key 60's pressure, pitch bend, the marker "Verse", tempo
      # 500000, three flats in major, GM system on
      echo "$sw 00 C0 05 00 B0 07 64 00 B0 0A 40 00 B0 0B 7F 00 B0 01 40 00 D0 0A 00 A0 3C 40 00 E0 00 40" \
        "00 FF 06 05 56 65 72 73 65 00 FF 51 03 07 A1 20 00 FF 59 02 FD 00 00 F0 05 7E 7F 09 01 F7 00 FF 2F 00" ;;
    bytes) echo "- 00 C0 05 00 FF 00 02 00 01 00 FF 7F 03 00 00 41 00 F0 0A 41 10 42 12 40 00 04 7F 3D F7 00 FF 2F 00" ;;
    xlists) echo "- 00 F7 02 41 42 00 F0 05 7E 10 09 01 F7 00 FF 2F 00" ;;
    verbose) echo "-V 00 B0 07 64 00 FF 2F 00" ;;
    # RPN 0 0 (pitch bend sensitivity) to 2, NRPN 1 8 (vibrato rate) to 64
    parameters) echo "- 00 B0 65 00 00 B0 64 00 00 B0 06 02 00 B0 63 01 00 B0 62 08 00 B0 06 40 00 FF 2F 00" ;;
    undefined) echo "- 00 C0 05 00 F4 00 FF 2F 00" ;;
    trace) echo "-$ 00 C0 05 83 60 FF 2F 00" ;;
    # The song's start: name, copyright, two tagged texts, tempo 600000,
    # 3/4 with 24 clocks a click and 8 thirty-seconds a quarter, three flats
    # in major; then a program change and a note on channel 1.
    start) echo "- 00 FF 03 04 $(text Song) 00 FF 02 06 $(text '(c) Me') 00 FF 01 0E $(text PROGRAMMER:Ann)" \
      "00 FF 01 09 $(text INFO:demo) 00 FF 51 03 09 27 C0 00 FF 58 04 03 02 18 08 00 FF 59 02 FD 00" \
      "00 C0 05 00 90 3C 64 83 60 80 3C 40 00 FF 2F 00" ;;
    *) return 1 ;;
  esac
}

# The manual's words about an example, against the program's lines: the
# example, a phrase of the manual's text, the line of the example that shows
# it (counted from 1), and which number of that line (counted from 1, every
# run of digits after the track number counts; "last" for the last one) must
# equal the duration or number the phrase names.
# "tracks" instead of line and number: the number of tracks in the score.
claims() {
  cat <<'CLAIMS'
velocities|released with velocity 40|2|3
velocities|Here C sounds a quarter note|2|4
velocities|at velocity 90|3|2
chord|E is released after an eighth note|3|4
chord|C after a quarter|2|4
chord|G sounds for an eighth note|4|4
chord|a quarter note after the G began|4|3
held|comes an eighth note after the key was struck|2|4
rests|begins a quarter note late|1|1
rests|a rest of a quarter note comes between|5|1
measures|the D of three quarter notes|3|3
long-rest|a rest of 7200 ticks|4|1
rest-command|after a rest of 2400 ticks|4|1
final-rest|a rest of 67584 ticks|4|1
final-rest|over 35 measures|4|1
bounded|begins 10001 measures late|1|1
trace|end of the track a quarter note later|3|last
verbose|controller 7|2|2
verbose|is set to 100|2|1
parameters|sensitivity is set to 2|4|1
parameters|vibrato rate to 64|7|1
short|the pressure 64 of key 60|8|2
start|holds 17 tracks|tracks|
start|a tempo of 600000 microseconds|10|1
CLAIMS
}

# ticks PHRASE: the duration, or the number, that PHRASE names, at 480 ticks
# per quarter note in 4/4; for "over N measures", the least number of ticks
# more than N measures.
ticks() {
  echo "$1" | awk '{
    if (match($0, /[0-9]+/)) {
      n = substr($0, RSTART, RLENGTH) + 0; after = substr($0, RSTART + RLENGTH)
      if (after ~ /^ measures?/) n *= 1920
      else if (after ~ /^ quarter notes?/) n *= 480
      print n; exit
    }
    if (/three quarter notes/) print 1440
    else if (/an eighth note/) print 240
    else if (/a quarter/) print 480
    else print "none"
  }'
}

page="$source/zelk.1"
# The manual's text on one line, "\-" as "-", for the phrases.
words=$(sed -n '/^\.SH READING THE SCORE/,/^\.SH ENVIRONMENT/p' "$page" | grep -v '^\.' | sed 's/\\-/-/g' | tr '\n' ' ')

names=$(sed -n 's/^\.\\" \(example\|score\): \(.*\)$/\1:\2/p' "$page")
[ -n "$names" ] || fail "no examples in the manual"
count=0
for entry in $names; do
  kind=${entry%%:*}
  name=${entry#*:}
  spec=$(example "$name") || fail "the manual's example $name has no file in this test"
  # shellcheck disable=SC2086
  set -- $spec
  switch=$1
  shift
  [ "$kind" = score ] && file="$scratch/format0-$name.mid" || file="$scratch/$name.mid"
  song "$file" "$@"
  if [ "$switch" = - ]; then set --; else set -- "$switch"; fi
  status=0
  (ulimit -f 1000 && timeout 10 "$zelk" "$@" "$file" "$scratch/$name.zlk") 2> "$scratch/err" || status=$?
  if [ "$name" = undefined ]; then
    # The conversion ends with the diagnostic, the score cut short.
    [ "$status" -eq 1 ] && [ "$(cat "$scratch/err")" = "zelk: $file: undefined event" ] \
      || fail "$name: exit status $status: $(cat "$scratch/err")"
  else
    [ "$status" -eq 0 ] || fail "$name: exit status $status: $(cat "$scratch/err")"
    # -V reports the files on standard error; nothing else may be there.
    [ "$switch" = -V ] || [ ! -s "$scratch/err" ] || fail "$name: $(cat "$scratch/err")"
  fi
  awk -v marker="$kind: $name" '
    $0 == ".\\\" " marker { found = 1; next }
    found == 1 && $0 == ".EX" { found = 2; next }
    found == 2 && $0 == ".EE" { exit }
    found == 2 { print }' "$page" | sed 's/\\-/-/g; s/\\e/\\/g' > "$scratch/shown"
  [ -s "$scratch/shown" ] || fail "$name: no example lines in the manual"
  if [ "$kind" = score ]; then
    # The score's first lines, as many as the manual shows.
    tr -d '\r' < "$scratch/$name.zlk" | head -n "$(wc -l < "$scratch/shown")" | expand > "$scratch/written"
  else
    # The body of track 1: the lines after its first measure comment, up to
    # the empty line that ends the track.
    tr -d '\r' < "$scratch/$name.zlk" \
      | awk 'found && $0 == "" { exit } found { print } $0 == "1\t\t\t\t; Meas   1" { found = 1 }' \
      | expand > "$scratch/written"
  fi
  cmp -s "$scratch/shown" "$scratch/written" \
    || fail "$name: the manual shows $(cat "$scratch/shown"), zelk writes $(cat "$scratch/written")"

  claims | while IFS='|' read -r claim phrase line field; do
    [ "$claim" = "$name" ] || continue
    case "$words" in
      *"$phrase"*) ;;
      *) fail "$name: the manual no longer says \"$phrase\"" ;;
    esac
    want=$(ticks "$phrase")
    if [ "$line" = tracks ]; then
      got=$(tr -d '\r' < "$scratch/$name.zlk" | grep -c '	@%0 ')
    else
      [ "$field" = last ] && field='$'
      got=$(sed -n "${line}s/^[0-9]* *//p" "$scratch/written" | grep -o '[0-9][0-9]*' | sed -n "${field}p")
    fi
    case "$phrase" in
      over*) [ "$got" -gt "$want" ] && [ "$got" -lt $((want + 1920)) ] ;;
      *) [ "$got" = "$want" ] ;;
    esac || fail "$name: the manual says \"$phrase\" ($want), zelk writes $got"
  done
  count=$((count + 1))
done
[ "$count" -ge 21 ] || fail "only $count examples found"
echo "manual examples: $count ok, with the durations and numbers that the text gives for them"
