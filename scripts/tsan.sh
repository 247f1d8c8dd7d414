#!/bin/sh
# usage: sh scripts/tsan.sh [BUILD_DIR]
# The threads' part of continuous integration: builds the test suite with
# ThreadSanitizer in BUILD_DIR (default: build-tsan) and runs the tests that
# convert many files at once in threads through the library. Any report of
# the sanitizer fails the run.
set -eu
cd "$(dirname "$0")/.."

sh scripts/need-packages.sh g++ cmake make libgtest-dev
dir=${1:-build-tsan}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELK_TSAN=ON -DZELK_TESTS=ON > /dev/null
cmake --build "$dir" -j "$jobs" --target zelk_tests > /dev/null
TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}" "$dir/tests/zelk_tests" --gtest_filter='LibraryThreads.*'
