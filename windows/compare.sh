#!/bin/sh
# usage: sh windows/compare.sh ZELK_EXE NATIVE_ZELK FILE.mid...
# Converts every file with zelk.exe under wine and with the native program,
# under every switch set of scripts/compare.sh, once from file to file and once
# from standard input to standard output, and compares the scores byte for
# byte, the exit statuses and the diagnostics (with the program's name, the
# line ends and the separator in names of each host taken out: messages name
# files as the host does, with "\\" on Windows and "/" elsewhere). Each switch
# set is one batch file, run by one wine process, since every start of wine
# costs; the sets run four at a time. WINEPREFIX must name a prefix. Prints
# one line per difference and a total; exits 1 if anything differs.
set -u
absolute() { (cd "$(dirname "$1")" && printf '%s/%s' "$(pwd)" "$(basename "$1")"); }
exe=$(absolute "$1")
native=$(absolute "$2")
shift 2
wine=${ZELK_WINE:-wine}
: "${WINEPREFIX:?set WINEPREFIX to the prefix to run in}"
export WINEDEBUG=${WINEDEBUG:--all}
work=$(mktemp -d "${TMPDIR:-/tmp}/zelk-windows-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The files under plain names, f1.mid, f2.mid, ...: any name converts the same
# on both sides, and a batch file's loop takes these as they are.
mkdir "$work/in"
count=0
for file in "$@"; do
  [ -f "$file" ] || continue
  count=$((count + 1))
  cp "$file" "$work/in/f$count.mid"
  echo "f$count $file" >> "$work/names"
done
cp "$exe" "$work/zelk.exe"
cp "$(dirname "$exe")/zelk.dat" "$work/zelk.dat"

crlf() { printf '%s\r\n' "$@"; }
set_number=0
for switches in - -D -W -V "-D -W" -M0 -M1 -M2 '-$' "-D -W -V -M0" '-D -W -V -M1 -$'; do
  set_number=$((set_number + 1))
  [ "$switches" = - ] && switches=""
  side="$work/s$set_number"
  mkdir -p "$side/windows/out" "$side/windows/pipe" "$side/native/out" "$side/native/pipe"
  echo "$switches" > "$side/switches"
  {
    crlf "@echo off" "setlocal enabledelayedexpansion" "cd /d \"%~dp0\""
    crlf "for %%f in (..\\..\\in\\*.mid) do ("
    file_run="..\\..\\zelk.exe $switches \"%%f\" \"out\\%%~nf.zlk\" > \"out\\%%~nf.out\" 2> \"out\\%%~nf.err\""
    pipe_run="..\\..\\zelk.exe $switches - - < \"%%f\" > \"pipe\\%%~nf.zlk\" 2> \"pipe\\%%~nf.err\""
    # 9009 is cmd's "not recognized": under wine, now and then a process
    # started while many others start does not come up at all. Such a run
    # never reached zelk.exe, so it is run once more.
    crlf "  $file_run" "  if !errorlevel! equ 9009 $file_run"
    crlf "  echo %%~nf !errorlevel!>> out\\status"
    crlf "  $pipe_run" "  if !errorlevel! equ 9009 $pipe_run"
    crlf "  echo %%~nf !errorlevel!>> pipe\\status"
    crlf ")"
  } > "$side/windows/run.bat"
  # The native program, the same runs from the same folder.
  (
    cd "$side/native" || exit 1
    for file in ../../in/*.mid; do
      name=$(basename "$file" .mid)
      # shellcheck disable=SC2086
      "$native" $switches "$file" "out/$name.zlk" > "out/$name.out" 2> "out/$name.err"
      echo "$name $?" >> out/status
      # shellcheck disable=SC2086
      "$native" $switches - - < "$file" > "pipe/$name.zlk" 2> "pipe/$name.err"
      echo "$name $?" >> pipe/status
    done
  )
done
# The batch files, four wine processes at a time.
for side in "$work"/s*; do printf '%s\0' "$side/windows/run.bat"; done |
  xargs -0 -n 1 -P 4 sh -c 'cd "$(dirname "$1")" && exec "$0" cmd /c run.bat' "$wine"

runs=0
differences=0
differ() {
  echo "DIFFERS: $1"
  differences=$((differences + 1))
}
for side in "$work"/s*; do
  switches=$(cat "$side/switches")
  for way in out pipe; do
    tr -d '\r' < "$side/windows/$way/status" | sort > "$side/windows.status"
    sort "$side/native/$way/status" > "$side/native.status"
    while read -r name status; do
      runs=$((runs + 1))
      original=$(grep "^$name " "$work/names" | cut -d' ' -f2-)
      what="$original [$switches] ($([ $way = out ] && echo files || echo standard streams))"
      windows_status=$(grep "^$name " "$side/windows.status" | cut -d' ' -f2)
      w="$side/windows/$way/$name"
      n="$side/native/$way/$name"
      if [ "$windows_status" != "$status" ]; then
        differ "$what: exit status $status, zelk.exe ${windows_status:-none}"
      elif { [ -f "$n.zlk" ] || [ -f "$w.zlk" ]; } && ! cmp -s "$n.zlk" "$w.zlk"; then
        differ "$what: $(cmp "$n.zlk" "$w.zlk" 2>&1 | head -1)"
      elif [ "$(tr -d '\r' < "$w.err" | sed 's/zelk\.exe/zelk/g' | tr '\\' /)" != "$(cat "$n.err")" ]; then
        differ "$what: diagnostics"
      elif [ -f "$n.out" ] && [ "$(tr -d '\r' < "$w.out")" != "$(cat "$n.out")" ]; then
        differ "$what: standard output"
      fi
    done < "$side/native.status"
  done
done
echo "windows/compare: $count files, $runs conversions, $differences differences"
[ "$differences" -eq 0 ] && [ "$runs" -gt 0 ]
