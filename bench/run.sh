#!/bin/sh
# usage: sh bench/run.sh [-n RUNS] [-s BYTES] [-b BUILD_DIR] [-m]
#
# Builds a release binary of zelk and the generator, generates a large
# format 1 file and the same music as a format 0 file (about BYTES each,
# default 10000000), and times zelk on them next to midicsv (Debian package
# midicsv; left out when it is not installed) on the same files: RUNS runs
# each (default 7), the two programs alternating, then the medians of the
# wall times, the ratio zelk/midicsv and the peak memory (largest resident
# set), each taken from the process's own resource usage (bench/measure.cc).
# A 1 MB pair of files shows whether memory grows with the input. The tiny
# example file is converted 200 times for the cost of one process.
# With -m the micro-benchmarks of the hot paths run too (libbenchmark-dev).
#
#   -b  build directory (default build-release)
set -eu
cd "$(dirname "$0")/.."

runs=7
size=10000000
build=build-release
micro=0
while getopts n:s:b:m option; do
  case $option in
    n) runs=$OPTARG ;;
    s) size=$OPTARG ;;
    b) build=$OPTARG ;;
    m) micro=1 ;;
    *) echo "usage: sh bench/run.sh [-n RUNS] [-s BYTES] [-b BUILD_DIR] [-m]" >&2; exit 2 ;;
  esac
done

sh scripts/need-packages.sh g++ cmake make
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZELK_TESTS=OFF -DZELK_BENCH=ON > /dev/null
cmake --build "$build" -j "$jobs" > /dev/null
zelk=$build/zelk
measure=$build/bench/measure
data=$build/bench-data
mkdir -p "$data"

"$build/bench/gen_midi" -s "$size" "$data/format1.mid" "$data/format0.mid"
"$build/bench/gen_midi" -s 1000000 "$data/small1.mid" "$data/small0.mid" > /dev/null
tiny=examples/twinkle.mid

midicsv=$(command -v midicsv || true)
[ -n "$midicsv" ] || echo "midicsv is not installed (apt-get install midicsv): zelk is timed alone"

# run NAME PROGRAM INPUT OUTPUT: appends "wall cpu peak-KiB" to $data/times.NAME.
# The previous run's output is written back to disk first, so that no run
# pays for the write-back of another.
run() {
  name=$1
  shift
  sync
  "$measure" "$@" >> "$data/times.$name" || exit 1
}

rm -f "$data"/times.*
i=0
while [ "$i" -lt "$runs" ]; do
  for f in format1 format0; do
    run "zelk-$f" "$zelk" "$data/$f.mid" "$data/$f.zlk"
    [ -z "$midicsv" ] || run "midicsv-$f" "$midicsv" "$data/$f.mid" "$data/$f.csv"
  done
  for f in small1 small0; do
    run "zelk-$f" "$zelk" "$data/$f.mid" "$data/$f.zlk"
    [ -z "$midicsv" ] || run "midicsv-$f" "$midicsv" "$data/$f.mid" "$data/$f.csv"
  done
  i=$((i + 1))
done
# The tiny file: the mean of 200 processes.
sync
"$measure" -q -n 200 "$zelk" "$tiny" "$data/tiny.zlk" > "$data/times.zelk-tiny" || exit 1
[ -z "$midicsv" ] || sync
[ -z "$midicsv" ] || "$measure" -q -n 200 "$midicsv" "$tiny" "$data/tiny.csv" > "$data/times.midicsv-tiny" || exit 1

# median FILE COLUMN
median() {
  awk -v c="$2" '{print $c}' "$1" | sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
largest() {
  awk -v c="$2" '$c > m {m = $c} END {print m}' "$1"
}

bytes() { wc -c < "$1" | tr -d ' '; }
ms() { awk -v s="$1" 'BEGIN {printf "%.2f", s * 1000}'; }
ratio() { awk -v z="$1" -v m="$2" 'BEGIN {printf (m > 0 ? "%.3f" : "-"), z / m}'; }
echo
echo "zelk $(git describe --always --dirty 2>/dev/null || echo '?'), $runs runs each, alternating with midicsv; $(nproc 2>/dev/null || echo '?') cores, load $(cut -d' ' -f1-3 /proc/loadavg 2>/dev/null || echo '?')"
printf '%-30s %11s %9s %9s %7s %9s %9s\n' "file" "bytes" "zelk s" "midicsv s" "ratio" "zelk KiB" "midi KiB"
row() {  # label input zelk-times midicsv-times
  z=$(median "$3" 1)
  zm=$(largest "$3" 3)
  if [ -f "$4" ]; then
    m=$(median "$4" 1)
    mm=$(largest "$4" 3)
    r=$(ratio "$z" "$m")
  else
    m=- mm=- r=-
  fi
  printf '%-30s %11s %9s %9s %7s %9s %9s\n' "$1" "$(bytes "$2")" "$z" "$m" "$r" "$zm" "$mm"
}
row "format 1, median wall" "$data/format1.mid" "$data/times.zelk-format1" "$data/times.midicsv-format1"
row "format 0 (17 passes), median" "$data/format0.mid" "$data/times.zelk-format0" "$data/times.midicsv-format0"
row "format 1, 1 MB, median" "$data/small1.mid" "$data/times.zelk-small1" "$data/times.midicsv-small1"
row "format 0, 1 MB, median" "$data/small0.mid" "$data/times.zelk-small0" "$data/times.midicsv-small0"
row "tiny, mean of 200" "$tiny" "$data/times.zelk-tiny" "$data/times.midicsv-tiny"
echo "tiny file, one process: $(ms "$(awk '{print $1}' "$data/times.zelk-tiny")") ms wall, $(ms "$(awk '{print $2}' "$data/times.zelk-tiny")") ms user+system"
if [ -n "$midicsv" ]; then
  echo "  midicsv: $(ms "$(awk '{print $1}' "$data/times.midicsv-tiny")") ms wall, $(ms "$(awk '{print $2}' "$data/times.midicsv-tiny")") ms user+system"
fi
echo "scores: format 1 $(bytes "$data/format1.zlk") bytes, format 0 $(bytes "$data/format0.zlk") bytes"

if [ "$micro" -eq 1 ]; then
  if [ -x "$build/bench/zelk_bench" ]; then
    ZELK_BENCH_FILE=$data/small1.mid "$build/bench/zelk_bench"
  else
    echo "zelk_bench was not built (install libbenchmark-dev)"
  fi
fi
