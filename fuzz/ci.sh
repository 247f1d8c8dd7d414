#!/bin/sh
# usage: sh fuzz/ci.sh [BUILD_DIR [SECONDS]]
# The fuzz step of continuous integration. Builds the fuzz targets with clang
# in BUILD_DIR (default: build-fuzz-ci), replays every saved regression input
# and the whole seed corpus through each target, then fuzzes each target for
# SECONDS (default: 15) from its seeds. Fails on the first crash, timeout,
# leak or out-of-memory.
set -eu
cd "$(dirname "$0")/.."

sh scripts/need-packages.sh clang libclang-rt-14-dev llvm cmake make
dir=${1:-build-fuzz-ci}
seconds=${2:-15}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DZELK_FUZZ=ON -DZELK_SANITIZE=ON -DZELK_TESTS=OFF >/dev/null
cmake --build "$dir" -j "$jobs" >/dev/null

# Stderr of the targets carries the program's own diagnostics, thousands of
# them; -close_fd_mask=2 drops those but keeps libFuzzer's and the
# sanitizers' reports.
common="-timeout=5 -rss_limit_mb=2048 -close_fd_mask=2"
shared=../shared/corpus

# run TARGET KIND: replay, then fuzz for a while.
run() {
  target=$1
  kind=$2
  bin="$dir/fuzz/$target"
  replay="fuzz/seeds/$kind"
  [ -d "fuzz/regressions/$kind" ] && replay="$replay fuzz/regressions/$kind"
  [ "$kind" = convert ] && [ -d "$shared" ] && replay="$replay $shared"
  echo "fuzz: $target: replaying $replay"
  # shellcheck disable=SC2086
  "$bin" $common -runs=0 $replay >"$dir/$target.replay.log" 2>&1 || { cat "$dir/$target.replay.log"; exit 1; }

  mkdir -p "$dir/corpus/$target" "$dir/artifacts/$target"
  limit=""
  [ "$kind" = convert ] && limit="-max_len=4096"
  echo "fuzz: $target: fuzzing for ${seconds}s"
  # shellcheck disable=SC2086
  "$bin" $common $limit -max_total_time="$seconds" -dict="fuzz/$kind.dict" \
    -artifact_prefix="$dir/artifacts/$target/" "$dir/corpus/$target" "fuzz/seeds/$kind" \
    >"$dir/$target.log" 2>&1 || { cat "$dir/$target.log"; exit 1; }
  grep -E '^#[0-9]+' "$dir/$target.log" | tail -1
}

for option in "" _direct _long _verbose _trace _mode0; do
  run "fuzz_convert$option" convert
done
run fuzz_format0_steps convert
run fuzz_catalog catalog
run fuzz_path path
run fuzz_score score
echo "fuzz: all targets clean"
