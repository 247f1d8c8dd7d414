#!/bin/sh
# usage: sh bench/run.sh [-n RUNS] [-s BYTES] [-b BUILD_DIR] [-z ZELK] [-o OLD_ZELK] [-c FILES] [-m] [-L FILES] [-C]
#                        [-T FILES] [-g]
#
# Builds a release binary of zelk and the generator, generates a large
# format 1 file and the same music as a format 0 file (about BYTES each,
# default 10000000), and times zelk on them next to midicsv (Debian package
# midicsv; installed when missing, as the other scripts install what they
# need) on the same files: RUNS rounds (default 7), the two programs
# alternating within each round, then the medians of the wall times, the
# ratio zelk/midicsv and the peak memory (largest resident set), each taken
# from the process's own resource usage (bench/measure.cc).
#
# Each round also times:
# - the way back of the two large scores (zelk --to-midi), against the
#   conversion that wrote them on one core (zelk -j 1), with its peak memory
#   against the file it writes;
# - a 1 MB pair of files, which shows whether memory grows with the input;
# - the tiny example file, the mean of 100 processes (the cost of one run);
# - a collection of FILES small files (default 1000: the corpus files of
#   ../shared/corpus where present, the rest generated, a few KB to 50 KB,
#   format 1 and 0; always the same bytes), converted with xargs -P on all
#   cores, zelk and midicsv each given the same file list; and zelk
#   converting the same folder in one process (zelk in/ out/, a thread per
#   core);
# - /bin/true in place of both on the tiny file and on the collection: the
#   cost of starting the processes alone, the floor of those two rows;
# - an empty static C program (int main(void) { return 0; }, linked -static
#   by this script) on the tiny file, the mean of 100 processes, right after
#   zelk's: the floor of a tiny run, against the goal of 1.08 times it;
#   and a static C program that does only the run's file work (reads the
#   input, truncates the old score and writes the bytes zelk wrote into it);
# - cat copying as many bytes as zelk writes for the format 1 file, so that
#   zelk's score throughput in MB/s stands next to what the machine does
#   with the same bytes.
# Then the collection rows, RUNS rounds: the collection converted in one
# process with the default number of threads and with 1, 2, 4, 8 and CORES
# threads, next to its floor (bench/floor.cc: the same scores written from
# memory, in the same tree, on as many threads, by a temporary name and a
# rename, and as unnamed files linked into place); then, over the scores of
# the last run, a rerun with --update with nothing changed, the same after
# touching 1% of the inputs, the touched 1% converted alone over their old
# scores, and find taking the time of every input and score (the walk of the
# file system). With -C the same rows for 50,000 tiny files in one folder
# (-T FILES to change the number) and for the large generated collection of
# -L (20,000 files by default).
# With -m the micro-benchmarks of the hot paths run too (libbenchmark-dev).
# With -L FILES (for example -L 20000) a large generated collection of FILES
# files of 1 KB to 60 KB (about 30 KB each: 600 MB for 20,000) is timed once
# after the rounds: zelk in one process, midicsv and zelk by xargs -P on all
# cores, /bin/true in their place; files per second and peak memory. It is
# off by default: making it takes a minute and converting it several.
#
#   -b  build directory (default build-release)
#   -z  time this zelk binary instead of the one built (its zelk.dat beside it)
#   -g  only build and make the files (bench/python.sh times them from Python)
#   -o  time this other zelk binary in midicsv's place, alternating with the
#       first in every round: a change's figures before and after in one run
set -eu
cd "$(dirname "$0")/.."

runs=7
size=10000000
build=build-release
zelk=""
count=1000
micro=0
large=0
other=midicsv
label=midicsv
allSets=0
tinyCount=50000
generateOnly=0
usage="usage: sh bench/run.sh [-n RUNS] [-s BYTES] [-b BUILD_DIR] [-z ZELK] [-o OLD_ZELK] [-c FILES] [-m] [-L FILES] [-C] [-T FILES] [-g]"
while getopts n:s:b:z:o:c:mL:CT:g option; do
  case $option in
    n) runs=$OPTARG ;;
    s) size=$OPTARG ;;
    b) build=$OPTARG ;;
    z) zelk=$OPTARG ;;
    o) other=$OPTARG; label=old ;;
    c) count=$OPTARG ;;
    m) micro=1 ;;
    L) large=$OPTARG ;;
    C) allSets=1 ;;
    T) tinyCount=$OPTARG ;;
    g) generateOnly=1 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done

sh scripts/need-packages.sh g++ cmake make midicsv
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZELK_TESTS=OFF -DZELK_BENCH=ON > /dev/null
cmake --build "$build" -j "$jobs" > /dev/null
[ -n "$zelk" ] || zelk=$build/zelk
measure=$build/bench/measure
gen=$build/bench/gen_midi
data=$build/bench-data
# The floor of a tiny run: a program that does nothing, linked as zelk is.
empty=$build/bench/empty-static
printf 'int main(void) { return 0; }\n' | gcc -O2 -static -x c -o "$empty" -
# What a tiny run does with its files and nothing else: the input read, the
# old score truncated and written again (the bytes of argument 3).
files=$build/bench/files-static
gcc -O2 -static -x c -o "$files" - << 'EOF'
#include <fcntl.h>
#include <unistd.h>
int main(int argc, char** argv) {
  static char in[65536], score[65536];
  if (argc != 4) return 2;
  int fd = open(argv[1], O_RDONLY);
  ssize_t n = read(fd, in, sizeof in);
  close(fd);
  fd = open(argv[3], O_RDONLY);
  ssize_t m = read(fd, score, sizeof score);
  close(fd);
  fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0 || n < 0 || m < 0 || write(fd, score, (size_t)m) != m) return 1;
  return close(fd) != 0;
}
EOF
mkdir -p "$data"

"$gen" -s "$size" "$data/format1.mid" "$data/format0.mid"
"$gen" -s 1000000 "$data/small1.mid" "$data/small0.mid" > /dev/null
tiny=examples/twinkle.mid

# The collection: corpus files first, then generated pairs (format 1 and 0 of
# one song) of 1 KB to about 50 KB, seeded by their number.
collection=$data/collection
if [ "$(cat "$collection/.count" 2> /dev/null)" != "$count" ]; then
  rm -rf "$collection"
  mkdir -p "$collection/in" "$collection/out"
  n=0
  for file in ../shared/corpus/*.mid; do
    [ -f "$file" ] && [ "$n" -lt "$count" ] || continue
    cp "$file" "$collection/in/$(printf 'c%04d' "$n").mid"
    n=$((n + 1))
  done
  seed=1
  while [ "$n" -lt "$count" ]; do
    "$gen" -s $((1000 + (seed * 7919) % 50000)) -r "$seed" "$collection/in/$(printf 'g%04d' "$seed")-1.mid" \
      "$collection/in/$(printf 'g%04d' "$seed")-0.mid" > /dev/null
    n=$((n + 2))
    seed=$((seed + 1))
  done
  # At most `count` files, an odd count dropping the last format 0 file.
  ls "$collection/in" | sort | tail -n +$((count + 1)) | while read -r extra; do rm "$collection/in/$extra"; done
  for file in $(ls "$collection/in" | sort); do
    base=${file%.mid}
    echo "$collection/in/$file $collection/out/$base.zlk" >> "$collection/zelk.list"
    echo "$collection/in/$file $collection/out/$base.csv" >> "$collection/midicsv.list"
  done
  echo "$count" > "$collection/.count"
fi
collectionBytes=$(cat "$collection"/in/*.mid | wc -c | tr -d ' ')
[ "$generateOnly" = 0 ] || exit 0

# fresh DIR: DIR emptied (and made).
fresh() {
  rm -rf "$1"
  mkdir -p "$1"
}

# run NAME MEASURE-ARGUMENTS...: appends "wall cpu peak-KiB" to $data/times.NAME.
# The previous run's output is written back to disk first, so that no run
# pays for the write-back of another.
run() {
  name=$1
  shift
  sync
  "$measure" "$@" >> "$data/times.$name" || exit 1
}

rm -f "$data"/times.*
load_before=$(cut -d' ' -f1-3 /proc/loadavg 2> /dev/null || echo '?')
i=0
while [ "$i" -lt "$runs" ]; do
  for f in format1 format0 small1 small0; do
    run "zelk-$f" "$zelk" "$data/$f.mid" "$data/$f.zlk"
    run "midicsv-$f" "$other" "$data/$f.mid" "$data/$f.csv"
  done
  # The way back: the scores just written compiled into MIDI files again,
  # next to the conversion that wrote them on one core (-j 1: the passes
  # one after another, as the way back reads its score).
  for f in format1 format0; do
    run "one-$f" "$zelk" -j 1 "$data/$f.mid" "$data/$f.one.zlk"
    run "back-$f" "$zelk" --to-midi "$data/$f.zlk" "$data/$f.back.mid"
  done
  run zelk-tiny -q -n 100 "$zelk" "$tiny" "$data/tiny.zlk"
  run empty-tiny -q -n 100 "$empty" "$tiny" "$data/tiny.zlk"
  cp "$data/tiny.zlk" "$data/tiny.score"
  run files-tiny -q -n 100 "$files" "$tiny" "$data/tiny.zlk" "$data/tiny.score"
  run midicsv-tiny -q -n 100 "$other" "$tiny" "$data/tiny.csv"
  # Each collection row writes into an empty folder: replacing the last
  # round's files costs the file system more than writing new ones (freeing
  # their blocks, and on ext4 a write-back forced by a rename or a
  # truncation over a file), and it would fall on whichever row came second.
  fresh "$collection/out"
  run zelk-collection xargs -P "$jobs" -n 2 -a "$collection/zelk.list" "$zelk"
  fresh "$collection/one"
  rmdir "$collection/one"
  run zelk-one "$zelk" -j "$jobs" "$collection/in" "$collection/one"
  fresh "$collection/out"
  run midicsv-collection xargs -P "$jobs" -n 2 -a "$collection/midicsv.list" "$other"
  # The floor of both: starting the processes alone.
  run true-tiny -q -n 100 true "$tiny" "$data/tiny.zlk"
  fresh "$collection/out"
  run true-collection xargs -P "$jobs" -n 2 -a "$collection/zelk.list" true
  run cat-format1 -o "$data/format1.copy" cat "$data/format1.zlk"
  i=$((i + 1))
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg 2> /dev/null || echo '?')
rm -f "$data/format1.copy"

# median FILE COLUMN
median() {
  awk -v c="$2" '{print $c}' "$1" | sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
largest() {
  awk -v c="$2" '$c > m {m = $c} END {print m}' "$1"
}

bytes() { wc -c < "$1" | tr -d ' '; }
ms() { awk -v s="$1" 'BEGIN {printf "%.3f", s * 1000}'; }
ratio() { awk -v z="$1" -v m="$2" 'BEGIN {printf (m > 0 ? "%.3f" : "-"), z / m}'; }
mbps() { awk -v b="$1" -v s="$2" 'BEGIN {printf (s > 0 ? "%.0f" : "-"), b / s / 1e6}'; }
echo
echo "zelk $(git describe --always --dirty 2> /dev/null || echo '?') ($zelk), $runs rounds, alternating with $other;" \
  "$jobs cores, load $load_before before, $load_after after"
printf '%-34s %11s %9s %9s %7s %9s %9s\n' "file" "bytes" "zelk s" "$label s" "ratio" "zelk KiB" "$label KiB"
row() {  # label bytes zelk-times midicsv-times
  z=$(median "$3" 1)
  zm=$(largest "$3" 3)
  m=$(median "$4" 1)
  mm=$(largest "$4" 3)
  printf '%-34s %11s %9s %9s %7s %9s %9s\n' "$1" "$2" "$z" "$m" "$(ratio "$z" "$m")" "$zm" "$mm"
}
row "format 1, median" "$(bytes "$data/format1.mid")" "$data/times.zelk-format1" "$data/times.midicsv-format1"
row "format 0 (17 passes), median" "$(bytes "$data/format0.mid")" "$data/times.zelk-format0" "$data/times.midicsv-format0"
row "format 1, 1 MB, median" "$(bytes "$data/small1.mid")" "$data/times.zelk-small1" "$data/times.midicsv-small1"
row "format 0, 1 MB, median" "$(bytes "$data/small0.mid")" "$data/times.zelk-small0" "$data/times.midicsv-small0"
row "tiny, median of means of 100" "$(bytes "$tiny")" "$data/times.zelk-tiny" "$data/times.midicsv-tiny"
row "$count files, xargs -P $jobs, median" "$collectionBytes" "$data/times.zelk-collection" "$data/times.midicsv-collection"
row "$count files, zelk in 1 process" "$collectionBytes" "$data/times.zelk-one" "$data/times.midicsv-collection"
echo "tiny file, one process: $(ms "$(median "$data/times.zelk-tiny" 1)") ms wall," \
  "$(ms "$(median "$data/times.zelk-tiny" 2)") ms user+system;" \
  "$label $(ms "$(median "$data/times.midicsv-tiny" 1)") ms wall, $(ms "$(median "$data/times.midicsv-tiny" 2)") ms user+system"
echo "the cost of starting processes, /bin/true in their place: tiny $(ms "$(median "$data/times.true-tiny" 1)") ms wall;" \
  "the collection $(median "$data/times.true-collection" 1) s"
echo "tiny file against an empty static C program: $(ms "$(median "$data/times.empty-tiny" 1)") ms wall," \
  "$(ms "$(median "$data/times.empty-tiny" 2)") ms user+system; zelk / empty" \
  "$(ratio "$(median "$data/times.zelk-tiny" 1)" "$(median "$data/times.empty-tiny" 1)") (goal 1.08)"
echo "tiny file against a static C program doing its file work alone: $(ms "$(median "$data/times.files-tiny" 1)") ms wall;" \
  "zelk / that $(ratio "$(median "$data/times.zelk-tiny" 1)" "$(median "$data/times.files-tiny" 1)")"
perSecond() { awk -v n="$1" -v s="$2" 'BEGIN {printf (s > 0 ? "%.0f" : "-"), n / s}'; }
echo "the $count files: zelk in one process $(perSecond "$count" "$(median "$data/times.zelk-one" 1)") files/s" \
  "(peak $(largest "$data/times.zelk-one" 3) KiB), by xargs $(perSecond "$count" "$(median "$data/times.zelk-collection" 1)") files/s;" \
  "midicsv by xargs $(perSecond "$count" "$(median "$data/times.midicsv-collection" 1)") files/s"
score=$(bytes "$data/format1.zlk")
echo "throughput: format 1 score $score bytes: zelk $(mbps "$score" "$(median "$data/times.zelk-format1" 1)") MB/s;" \
  "cat copying the same bytes $(mbps "$score" "$(median "$data/times.cat-format1" 1)") MB/s" \
  "($(median "$data/times.cat-format1" 1) s)"
echo "scores: format 1 $score bytes, format 0 $(bytes "$data/format0.zlk") bytes"
# resident SMALL LARGE: the peaks for the 1 MB and the large input, and how
# much the peak grew against how much the input grew.
resident() {
  small=$(largest "$data/times.zelk-$1" 3)
  large=$(largest "$data/times.zelk-$2" 3)
  grown=$(awk -v a="$(bytes "$data/$1.mid")" -v b="$(bytes "$data/$2.mid")" 'BEGIN {printf "%.0f", (b - a) / 1024}')
  echo "$small KiB and $large KiB: $((large - small)) KiB more for $grown KiB more input"
}
echo "resident memory, zelk: format 1 $(resident small1 format1); format 0 $(resident small0 format0)"
# back NAME: the way back of a score against the conversion that wrote it,
# on one core, wall and user+system time, and its peak memory against the
# file it writes; the goals: a ratio of at most 1, a peak of at most 2.
back() {
  b=$(median "$data/times.back-$1" 1)
  z=$(median "$data/times.one-$1" 1)
  bc=$(median "$data/times.back-$1" 2)
  zc=$(median "$data/times.one-$1" 2)
  peak=$(largest "$data/times.back-$1" 3)
  out=$(bytes "$data/$1.back.mid")
  echo "the way back, $1: the $(bytes "$data/$1.zlk")-byte score in $b s ($bc s user+system)," \
    "the conversion that wrote it on one core $z s ($zc s) (ratio $(ratio "$b" "$z"), of CPU time" \
    "$(ratio "$bc" "$zc"); goal at most 1); peak $peak KiB for a $out-byte file" \
    "($(awk -v p="$peak" -v o="$out" 'BEGIN {printf "%.2f", p * 1024 / o}') times its size; goal at most 2)"
}
back format1
back format0

# The large collection: generated pairs (format 1 and 0 of one song) of
# 1 KB to 60 KB, seeded by their number, in folders of 1,000 files.
# makeLarge COUNT: made once in $data/large.
big=$data/large
makeLarge() {
  if [ "$(cat "$big/.count" 2> /dev/null)" != "$1" ]; then
    rm -rf "$big"
    mkdir -p "$big/in" "$big/out"
    seq 1 $((($1 + 1) / 2)) | awk -v dir="$big/in" '{
        printf "-s %d -r %d %s/%03d/g%06d-1.mid %s/%03d/g%06d-0.mid\n",
          1000 + ($1 * 7919) % 59000, $1, dir, int($1 / 500), $1, dir, int($1 / 500), $1 }' > "$big/gen.args"
    cut -d' ' -f5 "$big/gen.args" | sed 's|/[^/]*$||' | sort -u | xargs mkdir -p
    xargs -P "$jobs" -L 1 "$gen" < "$big/gen.args" > /dev/null
    find "$big/in" -name '*.mid' | sort | tail -n +$(($1 + 1)) | xargs -r rm
    find "$big/in" -name '*.mid' | sort | while read -r file; do
      rel=${file#"$big/in/"}
      mkdir -p "$big/out/${rel%/*}"
      echo "$file $big/out/${rel%.mid}.zlk" >> "$big/zelk.list"
      echo "$file $big/out/${rel%.mid}.csv" >> "$big/midicsv.list"
    done
    echo "$1" > "$big/.count"
  fi
}

if [ "$large" -gt 0 ]; then
  makeLarge "$large"
  bigBytes=$(find "$big/in" -name '*.mid' -exec cat {} + | wc -c | tr -d ' ')
  rm -f "$data"/times.large-*
  # Each row writes into empty folders, as in the rounds above.
  emptyOut() { find "$big/out" -type f -exec rm {} +; }
  rm -rf "$big/one"
  emptyOut
  run large-zelk-one "$zelk" -j "$jobs" "$big/in" "$big/one"
  rm -rf "$big/one"
  run large-midicsv xargs -P "$jobs" -n 2 -a "$big/midicsv.list" midicsv
  emptyOut
  run large-zelk xargs -P "$jobs" -n 2 -a "$big/zelk.list" "$zelk"
  emptyOut
  run large-true xargs -P "$jobs" -n 2 -a "$big/zelk.list" true
  echo
  echo "large collection: $large files, $bigBytes bytes, one run each"
  printf '%-34s %9s %9s %9s\n' "" "s" "files/s" "peak KiB"
  for name in zelk-one:"zelk in 1 process, -j $jobs" midicsv:"midicsv, xargs -P $jobs" zelk:"zelk, xargs -P $jobs" true:"/bin/true, xargs -P $jobs"; do
    t=$(median "$data/times.large-${name%%:*}" 1)
    printf '%-34s %9s %9s %9s\n' "${name#*:}" "$t" "$(perSecond "$large" "$t")" "$(largest "$data/times.large-${name%%:*}" 3)"
  done
  echo "zelk in 1 process / midicsv: $(ratio "$(median "$data/times.large-zelk-one" 1)" "$(median "$data/times.large-midicsv" 1)")"
fi

# --- The collection rows: a collection in one process against its floor,
# the number of threads, and reruns with --update.

# makeTiny COUNT: COUNT tiny files (the example) in one folder, $data/tiny/in.
tinyDir=$data/tiny
makeTiny() {
  if [ "$(cat "$tinyDir/.count" 2> /dev/null)" != "$1" ]; then
    rm -rf "$tinyDir"
    mkdir -p "$tinyDir/in"
    seq -f "$tinyDir/in/t%06g.mid" 1 "$1" | xargs -n 500 sh -c 'tee "$@" < "$0" > /dev/null' "$tiny"
    echo "$1" > "$tinyDir/.count"
  fi
}

threadCounts=$(printf '%s\n' 1 2 4 8 "$jobs" | awk '!seen[$1]++')
floor=$build/bench/floor

# collectionRows LABEL DIR: the rows of the collection under DIR/in. Its
# scores go to DIR/scores; DIR/ref holds the scores the floor writes again.
# What the runs print (their summaries) goes to $data/collection.log.
collectionRows() {
  collectionRowsOf "$@" 2>> "$data/collection.log" || { echo "see $data/collection.log" >&2; exit 1; }
}
collectionRowsOf() {
  setLabel=$1
  dir=$2
  rm -f "$data"/times.c-*
  rm -rf "$dir/ref" "$dir/scores" "$dir/floor" "$dir/part"
  "$zelk" -j "$jobs" "$dir/in" "$dir/ref" 2> /dev/null
  files=$(find "$dir/in" -name '*.mid' | wc -l | tr -d ' ')
  inBytes=$(find "$dir/in" -name '*.mid' -exec cat {} + | wc -c | tr -d ' ')
  outBytes=$(find "$dir/ref" -name '*.zlk' -exec cat {} + | wc -c | tr -d ' ')
  # The 1% to touch: every hundredth input in the order of the walk; and the
  # same files as a tree of their own (links to the inputs), with their
  # scores as a run left them.
  find "$dir/in" -name '*.mid' | LC_ALL=C sort | awk 'NR % 100 == 1' > "$dir/touch.list"
  touched=$(wc -l < "$dir/touch.list" | tr -d ' ')
  while read -r file; do
    rel=${file#"$dir/in/"}
    mkdir -p "$(dirname "$dir/part/in/$rel")" "$(dirname "$dir/part/ref/$rel")"
    ln "$file" "$dir/part/in/$rel"
    cp -p "$dir/ref/${rel%.mid}.zlk" "$dir/part/ref/${rel%.mid}.zlk"
  done < "$dir/touch.list"
  load_before=$(cut -d' ' -f1-3 /proc/loadavg 2> /dev/null || echo '?')
  i=0
  while [ "$i" -lt "$runs" ]; do
    # Every first run writes into a folder that does not exist yet.
    rm -rf "$dir/scores"
    run c-default "$zelk" "$dir/in" "$dir/scores"
    for t in $threadCounts; do
      rm -rf "$dir/scores"
      run "c-j$t" "$zelk" -j "$t" "$dir/in" "$dir/scores"
    done
    for way in rename tmpfile-rename tmpfile; do
      rm -rf "$dir/floor"
      sync
      "$floor" -j "$jobs" -m "$way" "$dir/ref" "$dir/floor" >> "$data/times.c-floor-$way"
    done
    rm -rf "$dir/floor"
    if [ "$dir" = "$collection" ]; then
      fresh "$collection/out"
      run c-midicsv xargs -P "$jobs" -n 2 -a "$collection/midicsv.list" "$other"
      fresh "$collection/out"
    fi
    # Reruns over the scores of the last run.
    run c-find find "$dir/in" "$dir/scores" -type f -printf '%T@\n'
    run c-unchanged "$zelk" --update "$dir/in" "$dir/scores"
    xargs touch < "$dir/touch.list"
    run c-touched "$zelk" --update "$dir/in" "$dir/scores"
    rm -rf "$dir/part/scores"
    cp -pR "$dir/part/ref" "$dir/part/scores"
    run c-part "$zelk" "$dir/part/in" "$dir/part/scores"
    i=$((i + 1))
  done
  load_after=$(cut -d' ' -f1-3 /proc/loadavg 2> /dev/null || echo '?')
  rm -rf "$dir/scores" "$dir/part/scores"
  printTable
}

# printTable: the rows of the collection just timed.
printTable() {
  # cell NAME: median wall time, the spread (lowest to highest), peak KiB.
  cell() {
    printf '%9s %19s %9s' "$(median "$data/times.c-$1" 1)" \
      "$(awk '{print $1}' "$data/times.c-$1" | sort -n | awk 'NR == 1 {a = $1} {b = $1} END {print a " to " b}')" \
      "$(largest "$data/times.c-$1" 3)"
  }
  echo
  echo "collection: $setLabel, $files files, $inBytes bytes in, $outBytes bytes of scores; $runs rounds;" \
    "$jobs cores, load $load_before before, $load_after after"
  printf '%-44s %9s %19s %9s\n' "" "median s" "lowest to highest" "peak KiB"
  printf '%-44s %s\n' "zelk, default threads" "$(cell default)"
  best=default
  for t in $threadCounts; do
    printf '%-44s %s\n' "zelk -j $t" "$(cell "j$t")"
    [ "$(awk -v a="$(median "$data/times.c-j$t" 1)" -v b="$(median "$data/times.c-$best" 1)" 'BEGIN {print (a < b)}')" = 1 ] &&
      best=j$t
  done
  printf '%-44s %s\n' "floor, -j $jobs, temporary name and rename" "$(cell floor-rename)"
  printf '%-44s %s\n' "floor, -j $jobs, unnamed, linked, renamed" "$(cell floor-tmpfile-rename)"
  printf '%-44s %s\n' "floor, -j $jobs, unnamed file linked" "$(cell floor-tmpfile)"
  [ "$dir" = "$collection" ] && printf '%-44s %s\n' "$label by xargs -P $jobs" "$(cell midicsv)"
  printf '%-44s %s\n' "find: the time of every input and score" "$(cell find)"
  printf '%-44s %s\n' "rerun --update, nothing changed" "$(cell unchanged)"
  printf '%-44s %s\n' "rerun --update, $touched inputs touched (1%)" "$(cell touched)"
  printf '%-44s %s\n' "those $touched alone, over their old scores" "$(cell part)"
  m() { median "$data/times.c-$1" 1; }
  echo "first run (default threads) / floor: $(ratio "$(m default)" "$(m floor-rename)") (rename)," \
    "$(ratio "$(m default)" "$(m floor-tmpfile-rename)") (linked and renamed)," \
    "$(ratio "$(m default)" "$(m floor-tmpfile)") (linked); goal 1.2"
  echo "default threads / best ($best): $(ratio "$(m default)" "$(m "$best")"); goal 1.1"
  [ "$dir" = "$collection" ] && echo "first run / $label by xargs: $(ratio "$(m default)" "$(m midicsv)"); goal 0.12"
  echo "rerun after touching 1% / (nothing changed + those alone):" \
    "$(ratio "$(m touched)" "$(awk -v a="$(m unchanged)" -v b="$(m part)" 'BEGIN {print a + b}')"); goal 1.2"
}

rm -f "$data/collection.log"
collectionRows "corpus-like" "$collection"
if [ "$allSets" -eq 1 ]; then
  makeTiny "$tinyCount"
  collectionRows "tiny, in one folder" "$tinyDir"
  [ "$large" -gt 0 ] || large=20000
  makeLarge "$large"
  collectionRows "generated, in a tree" "$big"
fi

if [ "$micro" -eq 1 ]; then
  if [ -x "$build/bench/zelk_bench" ]; then
    ZELK_BENCH_FILE=$data/small1.mid "$build/bench/zelk_bench"
  else
    echo "zelk_bench was not built (install libbenchmark-dev)"
  fi
fi
