#!/bin/sh
# usage: sh tests/windows/package_test.sh CPACK BUILD_DIR SOURCE_DIR
# The Windows archive that `cpack -G ZIP` makes: the files it must hold, the
# texts in CR LF, and the program in it converting a file under wine, its
# catalog found beside it.
set -u
cpack=$1
build=$(cd "$2" && pwd)
source=$(cd "$3" && pwd)
wine=${ZELK_WINE:-wine}
work=$(mktemp -d "${TMPDIR:-/tmp}/zelk-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

(cd "$build" && "$cpack" -G ZIP -B "$work/cpack" > "$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
set -- "$work"/cpack/zelk-*-windows-x86_64.zip
[ -f "$1" ] || { echo "FAIL: no archive in $work/cpack"; ls "$work/cpack"; exit 1; }
(cd "$work" && cmake -E tar xf "$1") || fail "unpacking $1"
top="$work/$(basename "$1" .zip)"
expected="LICENSE.txt README.txt zelk-manual.txt zelk.dat zelk.exe"
[ "$(cd "$top" && ls | sort | tr '\n' ' ')" = "$expected " ] || fail "archive holds: $(ls "$top" | tr '\n' ' ')"
for text in LICENSE.txt README.txt zelk-manual.txt zelk.dat; do
  # Every LF has its CR, and no byte else is a line end.
  [ "$(tr -cd '\n' < "$top/$text" | wc -c)" -gt 0 ] || fail "$text is empty"
  [ "$(tr -cd '\n' < "$top/$text" | wc -c)" = "$(grep -c "$(printf '\r')\$" "$top/$text")" ] ||
    fail "$text: not every line ends in CR LF"
done
# The texts are for a Windows reader at a console of 80 columns: plain
# ASCII (what any code page shows), no line over 79 characters, CR LF.
for text in README.txt zelk-manual.txt; do
  LC_ALL=C grep -n "$(printf '[^\r -~]')" "$top/$text" > "$work/bad" && fail "$text: not plain ASCII: $(head -3 "$work/bad")"
  tr -d '\r' < "$top/$text" | awk -v name="$text" 'length > 79 { print name ":" NR ": " length " characters"; bad = 1 } END { exit bad }' \
    || fail "$text: lines over 79 characters"
done
# README.txt is the Windows reader's: how to get it, Explorer, cmd and
# PowerShell (a tree too), a folder, quoting, long names, Japanese names,
# exit codes, what differs from Linux.
for heading in "Getting it" "Starting it from Explorer" "Using it in cmd" "Using it in PowerShell" \
  "Converting a folder" "Names with spaces" "Japanese names" "Exit codes" "What differs from zelk on Linux"; do
  grep -q "^[0-9]\. $heading" "$top/README.txt" || fail "README.txt: no section \"$heading\""
done
for words in "Drag MIDI files or folders onto zelk.exe" "Get-ChildItem C:.Music -Recurse" "LongPathsEnabled" \
  "Enable Win32 long paths" "comment to each controller command"; do
  grep -q "$words" "$top/README.txt" || fail "README.txt does not say \"$words\""
done
grep -q "^Version $(sed -n 's/^project(zelk VERSION \([^ )]*\).*/\1/p' "$source/CMakeLists.txt")" "$top/README.txt" \
  || fail "README.txt does not name the version"
# The manual as it reads on Windows: its catalog beside zelk.exe, / a switch.
grep -q "beside it" "$top/zelk-manual.txt" || fail "zelk-manual.txt: FILES is not the Windows one"
! grep -q "/usr/\|\$HOME" "$top/zelk-manual.txt" || fail "zelk-manual.txt names Linux files: $(grep -n "/usr/\|\$HOME" "$top/zelk-manual.txt" | head -3)"
grep -q "as in Windows' own commands" "$top/zelk-manual.txt" || fail "zelk-manual.txt: the switch character is not the Windows one"
# and without what only Linux has: its devices and files, its tools, its
# shell's quoting, "/" in the names shown.
for linux in /dev/ /proc/ "make(1)" "cp -u" "'-\$'" "'-?'" "shows music/"; do
  ! grep -q -- "$linux" "$top/zelk-manual.txt" || fail "zelk-manual.txt speaks of $linux: $(grep -n -- "$linux" "$top/zelk-manual.txt" | head -2)"
done
grep -q "dropped onto" "$top/zelk-manual.txt" || fail "zelk-manual.txt does not say what dropping files onto zelk.exe does"
grep -q "NAME" "$top/zelk-manual.txt" && ! grep -q "$(printf '\033')\|$(printf '\b')" "$top/zelk-manual.txt" ||
  fail "zelk-manual.txt is not plain text"
grep -aq '<activeCodePage [^>]*>UTF-8</activeCodePage>' "$top/zelk.exe" || fail "zelk.exe has no manifest asking for UTF-8"
# The program as unpacked, started from another folder.
mkdir "$work/run"
cp "$source/examples/twinkle.mid" "$work/run/"
(cd "$work/run" && "$wine" "$top/zelk.exe" twinkle.mid > out 2> err)
[ $? -eq 0 ] && [ -s "$work/run/twinkle.zlk" ] || fail "zelk.exe from the archive: $(cat "$work/run/err")"
# The lines of the score that README.txt shows (tabs set as spaces there)
# are lines of that score, one after another.
sed -n '/^    2       /s/^    //p' "$top/README.txt" | tr -d '\r' > "$work/shown"
tr -d '\r' < "$work/run/twinkle.zlk" | expand > "$work/score"
first=$(grep -n -F -x -- "$(head -n 1 "$work/shown")" "$work/score" | head -n 1 | cut -d: -f1)
[ -s "$work/shown" ] && [ -n "$first" ] &&
  sed -n "$first,$((first + $(wc -l < "$work/shown") - 1))p" "$work/score" | cmp -s - "$work/shown" ||
  fail "README.txt shows lines that are not the score's: $(cat "$work/shown")"
(cd "$work/run" && "$wine" "$top/zelk.exe" -X > out 2> err)
grep -q "invalid switch" "$work/run/err" || fail "zelk.exe from the archive has no catalog: $(cat "$work/run/err")"
echo "package_test: $(basename "$1"), $failures failures"
[ "$failures" -eq 0 ]
