#!/bin/sh
# usage: sh scripts/run-tsan.sh [BUILD_DIR]
# Builds zelk and its tests with ThreadSanitizer in BUILD_DIR (default
# build-tsan) and runs the tests of everything that runs on threads: the job
# pool, the host layer's directories made at once, and the collection run
# through the binary, which is built with ThreadSanitizer too, so that a race
# in a conversion on many threads fails its test (a report makes the program
# end with status 66).
set -eu
cd "$(dirname "$0")/.."

sh scripts/need-packages.sh g++ cmake make libgtest-dev
dir=${1:-build-tsan}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$dir" -DZELK_TESTS=ON -DZELK_TSAN=ON > /dev/null
cmake --build "$dir" -j "$jobs"
# Some kernels randomise mappings more than ThreadSanitizer allows; without
# randomisation it runs everywhere (setarch is part of util-linux).
run=""
if command -v setarch > /dev/null 2>&1 && setarch "$(uname -m)" -R true 2> /dev/null; then run="setarch $(uname -m) -R"; fi
TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" $run \
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" -R 'JobPool|Collection'
