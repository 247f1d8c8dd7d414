#!/bin/sh
# usage: sh scripts/compare.sh OLD_ZELK NEW_ZELK [FILE.mid...]
# Converts every file (default: the corpus in ../shared/corpus and the files
# that bench/run.sh generated in build-release/bench-data/) with both binaries under several
# switch sets, and compares the scores byte for byte with cmp, the exit
# statuses and the diagnostics. Prints one line per difference and a total;
# exits 1 if anything differs. For checking that a change meant to make the
# program faster left its output alone.
set -u
old=$1
new=$2
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -eq 0 ]; then
  set -- "$root"/../shared/corpus/*.mid "$root"/build-release/bench-data/*.mid
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

files=0
runs=0
differences=0
for file in "$@"; do
  [ -f "$file" ] || continue
  files=$((files + 1))
  # One switch set per line; "-" stands for none.
  for switches in - -D -W -V "-D -W" -M0 -M1 -M2 '-$' "-D -W -V -M0" '-D -W -V -M1 -$'; do
    [ "$switches" = - ] && switches=""
    # The trace switch multiplies the output several times; skip it on
    # large files.
    case $switches in
      *'-$'*) [ "$(wc -c < "$file")" -gt 200000 ] && continue ;;
    esac
    runs=$((runs + 1))
    # Both write the same name, which the -V notice shows.
    # shellcheck disable=SC2086
    "$old" $switches "$file" "$work/score.zlk" > "$work/old.out" 2> "$work/old.err"
    old_status=$?
    mv "$work/score.zlk" "$work/old.zlk" 2> /dev/null
    # shellcheck disable=SC2086
    "$new" $switches "$file" "$work/score.zlk" > "$work/new.out" 2> "$work/new.err"
    new_status=$?
    mv "$work/score.zlk" "$work/new.zlk" 2> /dev/null
    # The diagnostics name the binary; compare them with its name removed.
    sed "s|$old||g; s|$(basename "$old")|zelk|g" "$work/old.err" > "$work/old.err2"
    sed "s|$new||g; s|$(basename "$new")|zelk|g" "$work/new.err" > "$work/new.err2"
    if [ "$old_status" -ne "$new_status" ]; then
      echo "DIFFERS: $file $switches: exit status $old_status, now $new_status"
      differences=$((differences + 1))
    elif { [ -f "$work/old.zlk" ] || [ -f "$work/new.zlk" ]; } && ! cmp -s "$work/old.zlk" "$work/new.zlk"; then
      echo "DIFFERS: $file $switches: $(cmp "$work/old.zlk" "$work/new.zlk" 2>&1 | head -1)"
      differences=$((differences + 1))
    elif ! cmp -s "$work/old.out" "$work/new.out" || ! cmp -s "$work/old.err2" "$work/new.err2"; then
      echo "DIFFERS: $file $switches: standard output or error"
      differences=$((differences + 1))
    fi
    rm -f "$work/old.zlk" "$work/new.zlk"
  done
done
echo "compare: $files files, $runs conversions, $differences differences"
[ "$differences" -eq 0 ]
