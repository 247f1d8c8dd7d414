#!/bin/sh
# usage: sh fuzz/make_seeds.sh [OUT_DIR]
# Collects the small MIDI files that the test suite converts in process and
# stores each distinct one in OUT_DIR (default: fuzz/seeds/convert), named by
# its SHA-1. The tests' conversion helper (tests/support/test.cc) saves every
# file it is given into the folder named by ZELK_SEED_DIR; the suite is built
# in a scratch directory and run once with it set.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
out=${1:-$root/fuzz/seeds/convert}
mkdir -p "$out"
out=$(cd "$out" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

mkdir "$scratch/dump"
cmake -S "$root" -B "$scratch/build" -DZELK_TESTS=ON >/dev/null
cmake --build "$scratch/build" -j "$(nproc 2>/dev/null || echo 2)" --target zelk_tests >/dev/null
ZELK_SEED_DIR="$scratch/dump" "$scratch/build/tests/zelk_tests" >/dev/null 2>&1 || true

for f in "$scratch/dump"/*; do
  [ -e "$f" ] || continue
  cp "$f" "$out/$(sha1sum "$f" | cut -c1-40)"
done
echo "$(ls "$out" | wc -l) seed files in $out"
