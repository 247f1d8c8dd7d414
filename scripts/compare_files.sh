#!/bin/sh
# usage: sh scripts/compare_files.sh OUT_DIR [GEN_MIDI]
# Fills OUT_DIR with the files that scripts/compare.sh should see before a
# change to the conversion is called done, every one named *.mid:
# - the corpus (../shared/corpus), where present;
# - edge files: the fuzz seeds (the small files of the test suite) and the
#   example;
# - generated songs, format 1 and 0, from 2 KB to 200 KB, and a 1 MB and a
#   10 MB pair;
# - format 0 files cut short at many points (every byte of the first 400, then
#   200 points spread over the rest), and a few cut format 1 files, so that
#   the end-of-file diagnostic and the partial score are compared too.
# GEN_MIDI is the generator (default: build-release/bench/gen_midi, which
# bench/run.sh builds). The files depend only on the sources: the same bytes
# on every run.
set -eu
cd "$(dirname "$0")/.."
out=$1
gen=${2:-build-release/bench/gen_midi}
[ -x "$gen" ] || { echo "compare_files: no generator at $gen (run sh bench/run.sh -n 1 first)" >&2; exit 2; }
mkdir -p "$out"

for f in ../shared/corpus/*.mid; do
  [ -f "$f" ] && cp "$f" "$out/corpus-$(basename "$f")"
done
n=0
for f in fuzz/seeds/convert/*; do
  cp "$f" "$out/edge-$n.mid"
  n=$((n + 1))
done
cp examples/twinkle.mid "$out/edge-twinkle.mid"

seed=1
for size in 2000 5000 20000 60000 200000; do
  for k in 1 2 3; do
    "$gen" -s "$size" -r "$seed" "$out/gen-$size-$k-1.mid" "$out/gen-$size-$k-0.mid" > /dev/null
    seed=$((seed + 1))
  done
done
"$gen" -s 1000000 -r 7 "$out/gen-1m-1.mid" "$out/gen-1m-0.mid" > /dev/null
"$gen" -s 10000000 -r 8 "$out/gen-10m-1.mid" "$out/gen-10m-0.mid" > /dev/null

# cut FILE PREFIX: copies of FILE cut after every byte of its first 400, then
# after 200 points spread evenly over the rest.
cut_at() {
  head -c "$2" "$1" > "$out/$3-$2.mid"
}
cut() {
  size=$(wc -c < "$1" | tr -d ' ')
  i=1
  while [ "$i" -lt 400 ] && [ "$i" -lt "$size" ]; do
    cut_at "$1" "$i" "$2"
    i=$((i + 1))
  done
  if [ "$size" -gt 400 ]; then
    j=1
    while [ "$j" -lt 200 ]; do
      cut_at "$1" $((400 + (size - 400) * j / 200)) "$2"
      j=$((j + 1))
    done
  fi
}
cut "$out/gen-5000-1-0.mid" cut0a
cut "$out/gen-20000-2-0.mid" cut0b
for f in ../shared/corpus/*.mid; do
  [ -f "$f" ] || continue
  # The corpus's format 0 files: the format word is bytes 9 and 10.
  if [ "$(od -An -tx1 -j8 -N2 "$f" | tr -d ' \n')" = 0000 ]; then
    base=$(basename "$f" .mid)
    size=$(wc -c < "$f" | tr -d ' ')
    j=1
    while [ "$j" -lt 40 ]; do
      cut_at "$f" $((size * j / 40)) "cut0-$base"
      j=$((j + 1))
    done
  fi
done
size=$(wc -c < "$out/gen-20000-1-1.mid" | tr -d ' ')
j=1
while [ "$j" -lt 20 ]; do
  cut_at "$out/gen-20000-1-1.mid" $((size * j / 20)) cut1
  j=$((j + 1))
done
echo "compare_files: $(ls "$out" | wc -l) files in $out"
