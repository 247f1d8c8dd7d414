#!/bin/sh
# usage: sh fuzz/make_seeds.sh [OUT_DIR]
# Collects the small MIDI files that the test suite converts in process and
# stores each distinct one in OUT_DIR (default: fuzz/seeds/convert), named by
# its SHA-1. The repository is copied to a scratch directory, where the
# tests' conversion helper is made to save every file it is given; the
# working tree itself is not touched.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
out=${1:-$root/fuzz/seeds/convert}
mkdir -p "$out"
out=$(cd "$out" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

mkdir "$scratch/src" "$scratch/dump"
tar -C "$root" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$scratch/src" -xf -
# Save each input right after the helper has written it to its temporary file.
sed -i 's|^  std::rewind(in);$|  std::rewind(in);\n  if (const char* dir = std::getenv("ZELK_SEED_DIR")) { static int n; std::FILE* f = std::fopen((std::string(dir) + "/" + std::to_string(n++)).c_str(), "wb"); if (f) { if (!file.empty()) std::fwrite(file.data(), 1, file.size(), f); std::fclose(f); } }|' \
  "$scratch/src/tests/support/smf.cc"
grep -q ZELK_SEED_DIR "$scratch/src/tests/support/smf.cc" || { echo "make_seeds.sh: the helper changed; update the sed line" >&2; exit 1; }
sed -i 's|#include <cstdio>|#include <cstdio>\n#include <cstdlib>\n#include <string>|' "$scratch/src/tests/support/smf.cc"

cmake -S "$scratch/src" -B "$scratch/build" -DZELK_TESTS=ON >/dev/null
cmake --build "$scratch/build" -j "$(nproc 2>/dev/null || echo 2)" --target zelk_tests >/dev/null
ZELK_SEED_DIR="$scratch/dump" "$scratch/build/tests/zelk_tests" >/dev/null 2>&1 || true

for f in "$scratch/dump"/*; do
  [ -e "$f" ] || continue
  cp "$f" "$out/$(sha1sum "$f" | cut -c1-40)"
done
echo "$(ls "$out" | wc -l) seed files in $out"
