#!/bin/sh
# usage: sh abi_test.sh LIBZELK_SO SOURCE_DIR BUILD_DIR [--record]
# The ABI of libzelk.so.1 (its exported functions and the types they take,
# as the public headers declare them, read from the debug information by
# abigail-tools' abidw) against the one recorded in abi/libzelk.so.1.abi:
# any change fails, and an incompatible one (a function gone, a struct
# changed) is named so. A change that is meant is recorded again with
# --record, and the record committed with it (a new major version and
# soname for an incompatible one).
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
if [ "$status" -ne 0 ]; then
  if [ $((status & 8)) -ne 0 ]; then
    echo "FAIL: an incompatible change of the ABI of libzelk.so.1:" >&2
  elif [ $((status & 4)) -ne 0 ]; then
    echo "FAIL: the ABI of libzelk.so.1 changed (compatibly); if that is meant, record it:" >&2
  else
    echo "FAIL: abidiff failed ($status):" >&2
  fi
  printf '%s\n' "$report" >&2
  echo "(sh tests/library/abi_test.sh $library $source $build --record)" >&2
  exit 1
fi
echo "the ABI of libzelk.so.1 is the recorded one"
