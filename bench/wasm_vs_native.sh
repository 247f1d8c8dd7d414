#!/bin/sh
# usage: sh bench/wasm_vs_native.sh [-n RUNS] [-s BYTES]
#
# Times the WebAssembly build of zelk (the page's module, web/build.sh) under
# Node against the native program on the generated files of bench/run.sh: a
# format 1 file and the same music as a format 0 file (17 passes), about
# BYTES each (default 10000000). RUNS runs each (default 5), alternating;
# prints the medians and the ratios wasm/native and wasm/one core.
#   native      one process per run (bench/measure: wall time), on every
#               processor (a large file's passes side by side)
#   one core    the same with -j 1: the passes one after another, as the
#               module (one thread) converts them
#   wasm        one conversion in a Node process that has compiled the
#               module already: a fresh instance, the in-memory file system,
#               the score written to disk; what the page's worker does per file
#   wasm, cold  a whole Node process per run: start, compile, one conversion
# The scores of both are compared byte for byte first.
set -eu
cd "$(dirname "$0")/.."

runs=5
size=10000000
while getopts n:s: option; do
  case $option in
    n) runs=$OPTARG ;;
    s) size=$OPTARG ;;
    *) echo "usage: sh bench/wasm_vs_native.sh [-n RUNS] [-s BYTES]" >&2; exit 2 ;;
  esac
done

sh scripts/need-packages.sh g++ cmake make
command -v node > /dev/null 2>&1 || sh scripts/need-packages.sh nodejs
build=build-release
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZELK_TESTS=OFF -DZELK_BENCH=ON > /dev/null
cmake --build "$build" -j "$jobs" --target zelk gen_midi measure > /dev/null
sh web/build.sh build-web > /dev/null
wasm=build-web/zelk.wasm
data=$build/bench-data
mkdir -p "$data"
"$build/bench/gen_midi" -s "$size" "$data/format1.mid" "$data/format0.mid" > /dev/null

median() { tr ' ' '\n' | sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
echo "zelk $(git describe --always --dirty 2>/dev/null || echo '?'): native against WebAssembly under Node $(node --version), $runs runs each;" \
  "$(nproc 2>/dev/null || echo '?') cores, load $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo '?')"
echo "module: $(wc -c < "$wasm" | tr -d ' ') bytes"
printf '%-10s %9s %10s %9s %8s %8s %7s %7s %7s\n' file bytes "native ms" "1 core ms" "wasm ms" "cold ms" ratio "/1 core" cold
for f in format1 format0; do
  in=$data/$f.mid
  "$build/zelk" "$in" "$data/$f.native.zlk" > /dev/null
  node bench/wasm_run.js "$wasm" zelk.dat 1 "$in" "$data/$f.wasm.zlk" > /dev/null
  cmp "$data/$f.native.zlk" "$data/$f.wasm.zlk" || { echo "the scores differ on $f" >&2; exit 1; }
  native="" one="" warm="" cold="" compile=""
  i=0
  while [ "$i" -lt "$runs" ]; do
    native="$native $("$build/bench/measure" "$build/zelk" "$in" "$data/$f.native.zlk" | awk '{printf "%.1f", $1 * 1000}')"
    one="$one $("$build/bench/measure" "$build/zelk" -j 1 "$in" "$data/$f.native.zlk" | awk '{printf "%.1f", $1 * 1000}')"
    line=$(node bench/wasm_run.js "$wasm" zelk.dat 1 "$in" "$data/$f.wasm.zlk")
    compile="$compile $(echo "$line" | cut -d' ' -f1)"
    warm="$warm $(echo "$line" | cut -d' ' -f2)"
    start=$(date +%s%N)
    node bench/wasm_run.js "$wasm" zelk.dat 1 "$in" "$data/$f.wasm.zlk" > /dev/null
    cold="$cold $((($(date +%s%N) - start) / 1000000))"
    i=$((i + 1))
  done
  n=$(echo "$native" | median)
  o=$(echo "$one" | median)
  w=$(echo "$warm" | median)
  c=$(echo "$cold" | median)
  printf '%-10s %9s %10s %9s %8s %8s %7s %7s %7s\n' "$f" "$(wc -c < "$in" | tr -d ' ')" "$n" "$o" "$w" "$c" \
    "$(awk -v a="$w" -v b="$n" 'BEGIN {printf "%.2f", a / b}')" "$(awk -v a="$w" -v b="$o" 'BEGIN {printf "%.2f", a / b}')" \
    "$(awk -v a="$c" -v b="$n" 'BEGIN {printf "%.2f", a / b}')"
done
echo "compile of the module (median): $(echo "$compile" | median) ms; ratio = wasm / native, /1 core = wasm / native -j 1, cold = whole Node process / native"
