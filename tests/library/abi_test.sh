#!/bin/sh
# usage: sh abi_test.sh LIBZELK_SO SOURCE_DIR BUILD_DIR [--record]
# The ABI of libzelk.so.1 (its exported functions and the types they take,
# as the public headers declare them, read from the debug information by
# abigail-tools' abidw) against the one recorded in abi/libzelk.so.1.abi:
# any change fails. Only names added are a compatible change; a name gone,
# or a change of a function or of any type it takes (a struct's layout, an
# enum's values, a parameter) is named an incompatible one, which needs a
# new soname (docs/library.md, the ABI policy). A change that is meant is
# recorded again with --record, and the record committed with it.
set -eu
library=$1
source=$2
build=$3
record="$source/abi/libzelk.so.1.abi"
command -v abidw > /dev/null && command -v abidiff > /dev/null \
  || { echo "abidw and abidiff (abigail-tools) not found: no ABI check"; exit 77; }
readelf -S "$library" | grep -q '\.debug_info' || { echo "$library has no debug information: no ABI check"; exit 77; }
headers="--headers-dir $source/include/zelk --headers-dir $build/include/zelk"
if [ "${4:-}" = --record ]; then
  mkdir -p "$(dirname "$record")"
  # shellcheck disable=SC2086
  abidw $headers --drop-private-types --no-corpus-path --out-file "$record" "$library"
  echo "recorded $record"
  exit 0
fi
[ -f "$record" ] || { echo "FAIL: no recorded ABI $record" >&2; exit 1; }
status=0
# shellcheck disable=SC2086
report=$(abidiff --headers-dir2 "$source/include/zelk" --headers-dir2 "$build/include/zelk" --drop-private-types \
  "$record" "$library" 2>&1) || status=$?
# The counts of abidiff's summary lines ("Functions changes summary: 0
# Removed, 1 Changed, 0 Added function", the same for variables and for
# symbols without debug information): anything removed or changed.
changed_or_removed=$(printf '%s\n' "$report" | sed -n 's/.*changes summary: \([0-9]*\) Removed[^,]*, \([0-9]*\) Changed.*/\1 \2/p; s/.*changes summary: \([0-9]*\) Removed[^,]*, [0-9]* Added.*/\1/p' \
  | tr ' ' '\n' | awk '{ n += $1 } END { print n + 0 }')
if [ "$status" -ne 0 ]; then
  if [ $((status & 8)) -ne 0 ] || { [ $((status & 4)) -ne 0 ] && [ "$changed_or_removed" -gt 0 ]; }; then
    echo "FAIL: an incompatible change of the ABI of libzelk.so.1 (a name removed, or a function or a type it takes" \
      "changed): it needs a new soname, or the change undone:" >&2
  elif [ $((status & 4)) -ne 0 ]; then
    echo "FAIL: the ABI of libzelk.so.1 changed compatibly (names added only); if that is meant, record it," \
      "and add the names to packaging/libzelk1.symbols with the release that adds them:" >&2
  else
    echo "FAIL: abidiff failed ($status):" >&2
  fi
  printf '%s\n' "$report" >&2
  echo "(sh tests/library/abi_test.sh $library $source $build --record)" >&2
  exit 1
fi
echo "the ABI of libzelk.so.1 is the recorded one"
