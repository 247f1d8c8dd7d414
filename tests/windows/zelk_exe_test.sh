#!/bin/sh
# usage: sh tests/windows/zelk_exe_test.sh ZELK_EXE NATIVE_ZELK SOURCE_DIR PROBE_EXE
# zelk.exe under wine, where Windows differs from the other hosts: names
# (drive letters, "C:name", network names, a folder to write into, names with
# spaces from a batch file, a quoted folder with its final backslash, a name
# in Japanese, device names, trailing dots and spaces, a folder that is not
# there), patterns of --each, quotes that ran on, the refusals, the standard
# streams, converting again onto an existing score, the catalog of a program
# found through PATH and its absence, the help and the messages with CR LF,
# "/" switches and their hints, Windows' own error texts (a file another
# program holds), the exit statuses, files dropped onto zelk.exe in Explorer,
# and the version resource. Every score is compared with the native
# program's. PROBE_EXE (tests/windows/probe.cc) holds files and reads
# version resources.
# The wine prefix is the caller's (WINEPREFIX); a drive D: (or the next free
# letter) is mapped into it for the run and removed afterwards.
set -u
absolute() { (cd "$(dirname "$1")" && printf '%s/%s' "$(pwd)" "$(basename "$1")"); }
exe=$(absolute "$1")
native=$(absolute "$2")
source=$(cd "$3" && pwd)
probe=$(absolute "$4")
wine=${ZELK_WINE:-wine}
: "${WINEPREFIX:?set WINEPREFIX to the prefix to run in}"
export WINEDEBUG=${WINEDEBUG:--all}
# Names reach wine in UTF-8; the Windows side then has its default code
# page, which cannot hold Japanese: names in it must still work.
export LANG=C.UTF-8
unset LC_ALL

work=$(mktemp -d "${TMPDIR:-/tmp}/zelk-windows-XXXXXX")
cdir="$WINEPREFIX/drive_c/zelk-test-$$"
for letter in d e f g h; do
  [ -e "$WINEPREFIX/dosdevices/$letter:" ] || [ -L "$WINEPREFIX/dosdevices/$letter:" ] || break
done
drive=$(echo "$letter" | tr a-z A-Z)
trap 'rm -rf "$work" "$cdir"; rm -f "$WINEPREFIX/dosdevices/$letter:"' EXIT
mkdir -p "$work/bin" "$work/here" "$work/drive/out" "$work/drive/my scores" "$cdir/songs" "$cdir/my songs"
ln -s "$work/drive" "$WINEPREFIX/dosdevices/$letter:"
cp "$exe" "$work/bin/zelk.exe"
cp "$(dirname "$exe")/zelk.dat" "$work/bin/zelk.dat"
zelk="$work/bin/zelk.exe"
windows() { printf 'Z:%s' "$1" | tr / '\\'; }
C="C:\\zelk-test-$$"

failures=0
checks=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# expect WHAT ACTUAL WANTED
expect() {
  checks=$((checks + 1))
  [ "$2" = "$3" ] || fail "$1: got [$2], wanted [$3]"
}
# same WHAT FILE REFERENCE: the two files hold the same bytes.
same() {
  checks=$((checks + 1))
  cmp -s "$2" "$3" || fail "$1: $2 differs from $3 ($(cmp "$2" "$3" 2>&1 | head -1))"
}
# run DIR ARG...: zelk.exe in DIR; status in $status, output in $work/out and $work/err.
run() {
  dir=$1
  shift
  (cd "$dir" && "$wine" "$zelk" "$@" < /dev/null > "$work/out" 2> "$work/err")
  status=$?
}
crlf() { printf '%s\r\n' "$@"; }
# message CODE: the system's own text for an error code, as zelk.exe gives
# it (wine words them otherwise than Windows: "File not found" for "The
# system cannot find the file specified").
message() { "$wine" "$probe" message "$1"; }
not_found=$(message 2)      # ERROR_FILE_NOT_FOUND
path_not_found=$(message 3) # ERROR_PATH_NOT_FOUND
denied=$(message 5)         # ERROR_ACCESS_DENIED
sharing=$(message 32)       # ERROR_SHARING_VIOLATION

# The files: the bundled example (format 1), and a format 0 file whose bytes
# hold CR LF and Ctrl-Z (key 13 at velocity 10, key 26), which a stream in
# text mode would change or end at.
song="$source/examples/twinkle.mid"
printf 'MThd\0\0\0\6\0\0\0\1\1\340MTrk\0\0\0\26\0\220\15\12\203\140\200\15\100\0\220\32\144\203\140\200\32\100\0\377\57\0' \
  > "$work/cr-lf-eof.mid"
"$native" "$song" "$work/song.ref" 2> /dev/null || fail "native program on $song"
"$native" "$work/cr-lf-eof.mid" "$work/cr-lf-eof.ref" 2> /dev/null || fail "native program on cr-lf-eof.mid"
"$native" -D "$song" "$work/song-d.ref" 2> /dev/null || fail "native program -D on $song"
"$native" -V "$song" "$work/song-v.ref" 2> /dev/null || fail "native program -V on $song"

# --- Standard streams: the score on standard output without a second CR,
# standard input read as bytes.
for name in cr-lf-eof song; do
  file="$work/$name.mid"
  [ "$name" = song ] && file=$song
  (cd "$work/here" && "$wine" "$zelk" - - < "$file" > "$work/$name.stdout" 2> "$work/err")
  expect "$name from standard input: status" "$?" 0
  same "$name from standard input to standard output" "$work/$name.stdout" "$work/$name.ref"
  (cd "$work/here" && cat "$file" | "$wine" "$zelk" - | cat > "$work/$name.piped")
  same "$name through pipes" "$work/$name.piped" "$work/$name.ref"
done

# --- Converting again onto an existing score; the refusals.
cp "$song" "$work/here/song.mid"
cp "$song" "$work/here/other.mid"
for time in first second; do
  run "$work/here" song.mid score.zlk
  expect "converting onto the $time score: status" "$status" 0
  same "the score converted the $time time" "$work/here/score.zlk" "$work/song.ref"
done
run "$work/here" song
expect "SONG with no extension: status" "$status" 0
same "song.zlk beside it" "$work/here/song.zlk" "$work/song.ref"
for refused in "song.mid SONG.MID:SONG.MID:is the input" "song.mid .\\song.mid:.\\song.mid:is the input" \
  "-Osong.mid song:song.mid:is the input" "song.mid other.mid:other.mid:is a MIDI file"; do
  args=${refused%%:*}
  rest=${refused#*:}
  # shellcheck disable=SC2086
  run "$work/here" $args
  expect "zelk.exe $args" "$status $(cat "$work/err")" "1 $(crlf "zelk.exe: cannot open output ${rest%%:*}: ${rest#*:}")"
done
same "the refusals leave the input alone" "$work/here/song.mid" "$song"
same "and the other MIDI file" "$work/here/other.mid" "$song"

# --- The way back: the score into a MIDI file, the same as the native
# program's, whose score is the score again; the original beside it kept.
"$native" --to-midi "$work/song.ref" "$work/song-back.ref" 2> /dev/null || fail "native program --to-midi"
run "$work/here" --to-midi score.zlk back.mid
expect "--to-midi score.zlk back.mid: status" "$status" 0
same "the way back" "$work/here/back.mid" "$work/song-back.ref"
run "$work/here" back.mid again.zlk
same "the way back's score" "$work/here/again.zlk" "$work/song.ref"
run "$work/here" --to-midi song.zlk
expect "--to-midi song.zlk beside song.mid" "$status $(cat "$work/err")" \
  "1 $(crlf "zelk.exe: cannot open output song.mid: is a MIDI file")"
same "the way back leaves song.mid alone" "$work/here/song.mid" "$song"

# --- Names.
cp "$song" "$cdir/songs/song.mid"
cp "$song" "$cdir/my songs/a song.mid"
run "$work/here" -V "$C\\songs\\song.mid" "$drive:\\out\\"
expect "C:\\...\\song.mid to $drive:\\out\\: status and notices" "$status $(cat "$work/err")" \
  "0 $(crlf "input:  $C\\songs\\song.mid" "output: $drive:\\out\\song.zlk")"
same "$drive:\\out\\song.zlk" "$work/drive/out/song.zlk" "$work/song-v.ref"
run "$cdir/songs" -V C:song
expect "C:song in C:'s current folder" "$status $(cat "$work/err")" "0 $(crlf "input:  C:song.mid" "output: song.zlk")"
same "C:song's score" "$cdir/songs/song.zlk" "$work/song-v.ref"
run "$work/here" '\\server\share\song.mid'
expect "a network name" "$status $(cat "$work/err")" \
  "1 $(crlf "zelk.exe: cannot open input \\\\server\\share\\song.mid: $path_not_found")"
run "$work/here" song.mid NUL
expect "NUL as the score" "$status $(cat "$work/err") $(ls "$work/here" | grep -ci '^nul')" "0  0"
mkdir "$work/here/folder.mid"
run "$work/here" folder.mid
# A folder is a collection: this one of no MIDI file.
expect "a folder as the input" "$status $(cat "$work/err")" "0 $(crlf 'zelk.exe: 0 files: 0 converted, 0 failed')"
cp "$song" "$work/here/日本語の曲.mid"
run "$work/here" -V 日本語の曲.mid
expect "a Japanese name" "$status $(cat "$work/err")" "0 $(crlf "input:  日本語の曲.mid" "output: 日本語の曲.zlk")"
same "the Japanese name's score" "$work/here/日本語の曲.zlk" "$work/song-v.ref"
run "$work/here" 日本語の曲 楽譜
same "a score named in Japanese" "$work/here/楽譜.zlk" "$work/song.ref"
# On a console (wine's, on a terminal that script(1) gives it), the names in
# the notices and diagnostics show as the characters they are, whatever the
# console's code page.
if command -v script > /dev/null 2>&1; then
  (cd "$work/here" && script -qec "\"$wine\" \"$zelk\" -V 日本語の曲.mid; \"$wine\" \"$zelk\" 楽譜なし" /dev/null \
    < /dev/null > "$work/console" 2>&1)
  expect "Japanese names on a console" \
    "$(sed 's/\x1b\[[?0-9;]*[a-zA-Z]//g' "$work/console" | tr -d '\r' | grep -o '日本語の曲\.[a-z]*\|楽譜なし' | tr '\n' ' ')" \
    "日本語の曲.mid 日本語の曲.zlk 楽譜なし "
fi

# --- A batch file: names with spaces, "/" switches, the program found through
# PATH (its catalog beside it), and the exit statuses as ERRORLEVEL.
{
  crlf "@echo off" "set PATH=%PATH%;$(windows "$work/bin")" "set SLASH="
  crlf "zelk \"$C\\my songs\\a song.mid\" \"$drive:\\my scores\"" "echo spaces %ERRORLEVEL%"
  crlf "zelk \"$C\\my songs\\a song\"" "echo extension %ERRORLEVEL%"
  crlf "zelk /D \"$C\\my songs\\a song.mid\" direct" "echo slash %ERRORLEVEL%"
  crlf "zelk -X" "echo option %ERRORLEVEL%"
  crlf "zelk -?> help.txt" "echo help %ERRORLEVEL%"
  crlf "zelk --help> help0.txt" "echo help0 %ERRORLEVEL%"
  crlf "zelk \"$C\\my songs\\missing\"" "echo missing %ERRORLEVEL%"
  crlf "set SLASH=/" "zelk /D" "echo name %ERRORLEVEL%"
} > "$work/here/names.bat"
(cd "$work/here" && "$wine" cmd /c names.bat > "$work/bat.out" 2> "$work/bat.err")
expect "the batch file's statuses" "$(cat "$work/bat.out")" \
  "$(crlf "spaces 0" "extension 0" "slash 0" "option 1" "help 1" "help0 0" "missing 1" "name 1")"
expect "the batch file's diagnostics" "$(cat "$work/bat.err")" "$(crlf "zelk: invalid switch: -X (zelk -? lists the switches)" \
  "zelk: cannot open input $C\\my songs\\missing.mid: $not_found" \
  "zelk: cannot open input \\D.mid: $not_found")"
same "a name with spaces into a folder with spaces" "$work/drive/my scores/a song.zlk" "$work/song.ref"
same "a name with spaces, .mid added" "$work/here/a song.zlk" "$work/song.ref"
same "/D as a switch" "$work/here/direct.zlk" "$work/song-d.ref"

# --- Many files in one process: a folder with a folder in it, into a folder
# with a space in its name on another drive, each score the native
# program's; a file that is no MIDI file named in its place; the summary.
# Then --each with -O, and a second run over the first one's scores.
mkdir -p "$cdir/many/sub"
cp "$song" "$cdir/many/a.mid"
cp "$work/cr-lf-eof.mid" "$cdir/many/sub/b.MIDI"
echo "not music" > "$cdir/many/notes.mid"
for round in 1 2; do
  run "$work/here" "$C\\many" "$drive:\\many out"
  expect "a folder, run $round: status" "$status" 1
  same "a folder, run $round: a.zlk" "$work/drive/many out/a.zlk" "$work/song.ref"
  same "a folder, run $round: sub\\b.zlk" "$work/drive/many out/sub/b.zlk" "$work/cr-lf-eof.ref"
  expect "a folder, run $round: diagnostics" "$(cat "$work/err")" \
    "$(crlf "zelk.exe: $C\\many\\notes.mid: not a Standard MIDI File" "zelk.exe: 3 files: 2 converted, 1 failed")"
done
expect "a folder: nothing else written" "$(cd "$work/drive/many out" && find . -type f | sort | tr '\n' ' ')" "./a.zlk ./sub/b.zlk "
run "$work/here" -j2 "-O$drive:\\each" --each "$C\\many\\a.mid" "$C\\many\\sub"
expect "--each: status" "$status" 0
same "--each: a.zlk" "$work/drive/each/a.zlk" "$work/song.ref"
same "--each: b.zlk" "$work/drive/each/b.zlk" "$work/cr-lf-eof.ref"
expect "--each: summary" "$(cat "$work/err")" "$(crlf "zelk.exe: 2 files: 2 converted, 0 failed")"

# --- A quoted folder with its final backslash, as Explorer's "Copy as path"
# and completion write it: the C runtime reads the \" as a quote inside the
# quotes, and zelk takes the name that ends in it as the folder meant, for
# one file and for a folder. Then --each with patterns, which no Windows
# shell expands: hidden and system files left out, a name found by its short
# 8.3 name alone not taken, one that matches nothing named.
mkdir -p "$cdir/pat" "$work/drive/quoted out"
cp "$song" "$cdir/pat/a.mid"
cp "$work/cr-lf-eof.mid" "$cdir/pat/b.MID"
cp "$song" "$cdir/pat/c.midi"
cp "$song" "$cdir/pat/hidden.mid"
cp "$song" "$cdir/pat/system.mid"
echo "not music" > "$cdir/pat/notes.txt"
{
  crlf "@echo off" "attrib +h \"$C\\pat\\hidden.mid\"" "attrib +s \"$C\\pat\\system.mid\""
  crlf "\"$(windows "$zelk")\" \"$C\\my songs\\a song.mid\" \"$drive:\\quoted out\\\"" "echo one %ERRORLEVEL%"
  crlf "\"$(windows "$zelk")\" \"$C\\many\" \"$drive:\\quoted many\\\"" "echo many %ERRORLEVEL%"
  crlf "cd /d \"$C\\pat\"" "\"$(windows "$zelk")\" -O\"$drive:\\each pat\" --each *.mid" "echo pattern %ERRORLEVEL%"
  crlf "\"$(windows "$zelk")\" -O\"$drive:\\each none\" --each *.kar a?.mid" "echo none %ERRORLEVEL%"
} > "$work/here/quoted.bat"
(cd "$work/here" && "$wine" cmd /c quoted.bat > "$work/quoted.out" 2> "$work/quoted.err")
expect "quoted folders and patterns: statuses" "$(cat "$work/quoted.out")" "$(crlf "one 0" "many 1" "pattern 0" "none 1")"
same "a quoted folder with its final \\: the score in it" "$work/drive/quoted out/a song.zlk" "$work/song.ref"
same "a quoted folder with its final \\, many files: a.zlk" "$work/drive/quoted many/a.zlk" "$work/song.ref"
same "a quoted folder with its final \\, many files: sub\\b.zlk" "$work/drive/quoted many/sub/b.zlk" "$work/cr-lf-eof.ref"
expect "--each *.mid: the files matched" "$(cd "$work/drive/each pat" && ls | tr '\n' ' ')" "a.zlk b.zlk "
same "--each *.mid: a.zlk" "$work/drive/each pat/a.zlk" "$work/song.ref"
same "--each *.mid: b.zlk" "$work/drive/each pat/b.zlk" "$work/cr-lf-eof.ref"
expect "quoted folders and patterns: diagnostics" "$(cat "$work/quoted.err")" "$(crlf \
  "zelk.exe: $C\\many\\notes.mid: not a Standard MIDI File" "zelk.exe: 3 files: 2 converted, 1 failed" \
  "zelk.exe: 2 files: 2 converted, 0 failed" \
  "zelk.exe: cannot open input *.kar: no file matches this pattern" \
  "zelk.exe: cannot open input a?.mid: no file matches this pattern" "zelk.exe: 2 files: 0 converted, 2 failed")"
[ -e "$work/drive/quoted out.zlk" ] && fail "a quoted folder with its final \\: written as a file beside it"
rm "$work/bin/zelk.dat"
run "$cdir/pat" --each "*.kar"
expect "a pattern that matches nothing, without a catalog" "$(head -n 1 "$work/err")" \
  "Message undefined (MSG_ZELK_C_ERR_FILEOPEN) $(printf '\r')"
expect "the missing catalog's place, said once after the texts" \
  "$(grep -c 'no message catalog' "$work/err") $(tail -n 1 "$work/err")" \
  "1 $(crlf "zelk.exe: no message catalog: zelk.dat was looked for as $(windows "$work/bin")\\zelk.dat")"
cp "$(dirname "$exe")/zelk.dat" "$work/bin/zelk.dat"

# --- Windows' forms of the help and version switches, in any case, and
# hints that name the switch character typed.
version=$("$native" --version | sed -n '1s/.* //p')
for word in /h /H /help /HELP -help -H /version /Version -VERSION; do
  run "$work/here" "$word"
  case $word in
    *[vV][eE][rR]*) want="zelk.exe $version" ;;
    *) want="ZELK: -TARNE- MID File dump : V1.09A" ;;
  esac
  expect "$word" "$status $(head -n 1 "$work/out" | tr -d '\r') $(cat "$work/err")" "0 $want "
done
run "$work/here" /X
expect "/X" "$status $(cat "$work/err")" "1 $(crlf 'zelk.exe: invalid switch: /X (zelk.exe /? lists the switches)')"
run "$work/here" /hx
expect "/hx" "$status $(cat "$work/err")" "1 $(crlf 'zelk.exe: invalid switch: /hx (zelk.exe /? lists the switches)')"
run "$work/here" -X
expect "-X" "$status $(cat "$work/err")" "1 $(crlf 'zelk.exe: invalid switch: -X (zelk.exe -? lists the switches)')"
# A pattern without --each, which no Windows shell expands.
invalid=$(message 123) # ERROR_INVALID_NAME
run "$work/here" "*.mid"
expect "*.mid without --each" "$status $(cat "$work/err")" \
  "1 $(crlf "zelk.exe: cannot open input *.mid: $invalid (no shell expands * and ? here; --each does: --each *.mid)")"
run "$work/here" "s?ng" out
expect "s?ng without --each" "$status $(cat "$work/err")" \
  "1 $(crlf "zelk.exe: cannot open input s?ng.mid: $invalid (no shell expands * and ? here; --each does: --each s?ng)")"

# --- Quotes that ran on: a quoted folder's final \ before the closing quote
# keeps the quotes open, and the arguments after it are taken into it.
{
  crlf "@echo off"
  crlf "\"$(windows "$zelk")\" \"-Oout dir\\\" song.mid" "echo one %ERRORLEVEL%"
  crlf "\"$(windows "$zelk")\" --each *.mid \"Sub dir\\\" \"-O$drive:\\My Scores\\y\\\"" "echo each %ERRORLEVEL%"
} > "$work/here/ran-on.bat"
(cd "$work/here" && "$wine" cmd /c ran-on.bat > "$work/ran.out" 2> "$work/ran.err")
advice="(a \\ before a closing quote keeps the quotes open: end a quoted folder in \\\\ or leave its final \\ out)"
expect "quotes that ran on: statuses" "$(cat "$work/ran.out")" "$(crlf "one 1" "each 1")"
expect "quotes that ran on: diagnostics" "$(cat "$work/ran.err")" "$(crlf \
  "zelk.exe: one argument took in the ones after it: -Oout dir\" song.mid $advice" \
  "zelk.exe: one argument took in the ones after it: Sub dir\" -O$drive:\\My $advice")"
[ -e "$work/here/out dir" ] || [ -e "$work/drive/My Scores" ] || [ -e "$work/here/Scores" ] &&
  fail "quotes that ran on: something was written"

# --- Names. Device names in a folder and in --each: refused as NUL is, never
# opened (COM1 could wait for ever); a hidden file left out, as --each's
# patterns and Explorer leave it out.
mkdir -p "$cdir/devices"
devices="CON .mid|Com9.Mid|aux.mid|com1.mid|con.mid|conout\$.mid|lpt1.mid|lpt¹.mid|nul.mid|prn.mid"
(IFS='|' && for name in a.mid hidden.mid $devices; do cp "$song" "$cdir/devices/$name"; done)
(cd "$work/here" && "$wine" cmd /c attrib +h "$C\\devices\\hidden.mid")
# refusals PREFIX: the device names' diagnostics, then the summary.
refusals() {
  (IFS='|' && for name in $devices; do crlf "zelk.exe: cannot open input ${1:-}$name: not a regular file"; done)
  crlf "zelk.exe: 11 files: 1 converted, 10 failed"
}
(cd "$work/here" && timeout 120 "$wine" "$zelk" "$C\\devices" "$drive:\\devices out" < /dev/null > "$work/out" 2> "$work/err")
expect "device names in a folder" "$? $(cat "$work/err")" \
  "1 $(refusals "$C\\devices\\")"
expect "device names in a folder: the scores" "$(cd "$work/drive/devices out" && ls | tr '\n' ' ')" "a.zlk "
(cd "$cdir/devices" && timeout 120 "$wine" "$zelk" "-O$drive:\\devices each" --each "*.mid" < /dev/null > "$work/out" 2> "$work/err")
expect "device names in --each" "$? $(cat "$work/err")" "1 $(refusals)"
same "device names in --each: a.zlk" "$work/drive/devices each/a.zlk" "$work/song.ref"
# Trailing dots and spaces, which Windows drops: "song.mid." is song.mid,
# its score song.zlk; "song " is song; "bare." still names the file bare.
rm -f "$work/here/song.zlk"
run "$work/here" -V "song.mid."
expect "song.mid." "$status $(cat "$work/err")" "0 $(crlf "input:  song.mid" "output: song.zlk")"
same "song.mid.'s score" "$work/here/song.zlk" "$work/song-v.ref"
run "$work/here" -V "song " "score "
expect "\"song \" \"score \"" "$status $(cat "$work/err")" "0 $(crlf "input:  song.mid" "output: score.zlk")"
cp "$song" "$work/here/bare"
run "$work/here" "bare. "
expect "\"bare. \"" "$status $(cat "$work/err") $(ls "$work/here" | grep -c '^bare')" "0  2"
same "\"bare. \"'s score" "$work/here/bare.zlk" "$work/song.ref"
# A folder that is not there, named as a folder.
run "$work/here" "$drive:\\nosuch\\"
expect "a missing folder" "$status $(cat "$work/err")" "1 $(crlf "zelk.exe: cannot open input $drive:\\nosuch\\: $path_not_found")"
run "$work/here" "$drive:\\nosuch\\sub\\" out
expect "a missing folder in a missing folder" "$status $(cat "$work/err")" \
  "1 $(crlf "zelk.exe: cannot open input $drive:\\nosuch\\sub\\: $path_not_found")"

# --- Windows' own texts: a file that another program holds open, shared
# with no one, as the input and as the score, of one file and of a folder.
# hold FILE: until release, FILE is held by the probe.
hold() {
  rm -f "$work/ready"
  "$wine" "$probe" hold "$(windows "$1")" "$(windows "$work/ready")" &
  held=$!
  i=0
  while [ ! -e "$work/ready" ] && [ "$i" -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
}
release() { rm -f "$work/ready"; wait "$held"; }
hold "$work/here/held.zlk"
run "$work/here" song.mid held.zlk
release
expect "a score another program holds" "$status $(cat "$work/err")" "1 $(crlf "zelk.exe: cannot open output held.zlk: $sharing")"
mkdir -p "$cdir/held"
cp "$song" "$cdir/held/a.mid"
cp "$song" "$cdir/held/b.mid"
hold "$cdir/held/b.mid"
run "$work/here" "$C\\held\\b.mid"
expect "an input another program holds" "$status $(cat "$work/err")" \
  "1 $(crlf "zelk.exe: cannot open input $C\\held\\b.mid: $sharing")"
run "$work/here" "$C\\held" "$drive:\\held out"
release
expect "an input another program holds, in a folder" "$status $(cat "$work/err")" \
  "1 $(crlf "zelk.exe: cannot open input $C\\held\\b.mid: $sharing" "zelk.exe: 2 files: 1 converted, 1 failed")"
hold "$work/drive/held out/a.zlk"
run "$work/here" "$C\\held" "$drive:\\held out"
release
expect "a score another program holds, in a folder" "$status $(cat "$work/err")" \
  "1 $(crlf "zelk.exe: cannot write output $drive:\\held out\\a.zlk: $denied" "zelk.exe: 2 files: 1 converted, 1 failed")"

# --- Started from Explorer, zelk.exe has a console of its own (here: wine's,
# on the terminal that script(1) gives it, the one program on it). Files
# and folders dropped onto it (their full names, nothing else): each score
# beside its MIDI file, the summary, and after a failure the window waits
# for a key. From cmd (a console it shares) the same names keep their
# meaning and nothing waits; a double click shows the help and waits.
if command -v script > /dev/null 2>&1; then
  mkdir -p "$cdir/dropped/folder"
  cp "$song" "$cdir/dropped/one.mid"
  cp "$work/cr-lf-eof.mid" "$cdir/dropped/folder/two.mid"
  # console FILE COMMAND...: COMMAND on a terminal of its own, its standard
  # input from FILE; the lines it shows, without the terminal's escapes and
  # the progress line.
  console() {
    from=$1
    shift
    (cd "$work/here" && script -qec "$*" /dev/null < "$from" > "$work/console.raw" 2>&1)
    status=$?
    sed 's/\x1b\[[?0-9;]*[a-zA-Z]//g' "$work/console.raw" | tr '\r' '\n' | grep -v '^$\|files/s' > "$work/console"
  }
  console /dev/null "\"$wine\" \"$zelk\" \"$C\\dropped\\one.mid\" \"$C\\dropped\\folder\""
  expect "dropped onto zelk.exe" "$status $(cat "$work/console")" "0 zelk.exe: 2 files: 2 converted, 0 failed"
  same "dropped: the score beside the file" "$cdir/dropped/one.zlk" "$work/song.ref"
  same "dropped: the score beside the folder's file" "$cdir/dropped/folder/two.zlk" "$work/cr-lf-eof.ref"
  # A failure: the window stays until a key comes.
  echo "not music" > "$cdir/dropped/bad.mid"
  rm -f "$work/keys" "$work/dropped.status"
  mkfifo "$work/keys"
  (console "$work/keys" "\"$wine\" \"$zelk\" \"$C\\dropped\\bad.mid\" \"$C\\dropped\\one.mid\""
    echo "$status" > "$work/dropped.status") &
  exec 3> "$work/keys"
  i=0
  until grep -q "Press any key" "$work/console.raw" 2> /dev/null || [ "$i" -ge 300 ]; do sleep 0.1; i=$((i + 1)); done
  sleep 1
  expect "dropped, a failure: waiting for a key" "$([ -e "$work/dropped.status" ] && echo ended || echo waiting)" waiting
  printf x >&3
  exec 3>&-
  wait
  expect "dropped, a failure: after the key" "$(cat "$work/dropped.status") $(cat "$work/console")" \
    "1 zelk.exe: $C\\dropped\\bad.mid: not a Standard MIDI File
zelk.exe: 2 files: 1 converted, 1 failed
Press any key to close this window."
  # From cmd: a one-file run, the score in the current folder; no waiting.
  console /dev/null "\"$wine\" cmd /c \"$(windows "$zelk")\" \"$C\\dropped\\bad.mid\""
  expect "from cmd, a failure" "$status $(cat "$work/console")" "1 zelk.exe: $C\\dropped\\bad.mid: not a Standard MIDI File"
  # A double click: the help, and the window waits.
  printf x > "$work/key"
  console "$work/key" "\"$wine\" \"$zelk\""
  # (The console draws runs of spaces as moves of the cursor.)
  expect "a double click" "$status $(grep -c 'usage:' "$work/console") $(tail -n 1 "$work/console" | tr -d ' ')" \
    "1 1 Pressanykeytoclosethiswindow."
fi

# --- The version resource, as Explorer's Details tab shows it.
expect "the version resource" "$("$wine" "$probe" version "$(windows "$zelk")" | tr -d '\r')" \
  "Fixed: $version.0
FileDescription: zelk: Standard MIDI File to TARNE MML score converter
FileVersion: $version
ProductName: zelk
ProductVersion: $version
OriginalFilename: zelk.exe
LegalCopyright: Copyright (c) 2026 The zelk developers (MIT License)"


# --- The help: the native program's, in CR LF, with this host's rule for "/".
"$native" --help | sed 's/\r$//' > "$work/help.native"
sed 's/$/\r/; s|^"/" begins a switch too when SLASH is set to a value not beginning "/"|"/" begins a switch too, unless SLASH is set to a value beginning "/"|
  /^0 when every file converted, 1 when any failed, 130 when interrupted/a\
Names of --each may hold * and ?; a final " in a name stands for \\.\r\
/?, /h, /help and /version are -?, -h, --help and --version.\r' \
  "$work/help.native" > "$work/help.expected"
same "the help (-?)" "$work/here/help.txt" "$work/help.expected"
same "the help (--help)" "$work/here/help0.txt" "$work/help.expected"

echo "zelk_exe_test: $checks checks, $failures failures"
[ "$failures" -eq 0 ]
