#!/bin/sh
# usage: sh scripts/tsan.sh [BUILD_DIR]
# The threads' part of continuous integration: builds the test suite with
# ThreadSanitizer in BUILD_DIR (default: build-tsan) and runs the tests that
# convert many files at once in threads, or one file's passes side by side:
# through the library, and through the
# program's collection run (the job pool, and the binary itself, built with
# ThreadSanitizer too, whose report ends it with status 66 and so fails its
# test). The library's threaded tests run twice: against the program's
# static copy of the library and against libzelk.so.1, as a program of its
# own links it. Any report of the sanitizer fails the run.
set -eu
cd "$(dirname "$0")/.."

sh scripts/need-packages.sh g++ cmake make libgtest-dev
dir=${1:-build-tsan}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELK_TSAN=ON -DZELK_TESTS=ON > /dev/null
cmake --build "$dir" -j "$jobs" --target zelk_tests zelk_library_tests > /dev/null
# A report ends the process at once, before any test can remove its scratch
# directory: the tests make theirs in a folder of the build tree, removed
# here whatever the outcome.
scratch="$(cd "$dir" && pwd)/tsan-scratch"
rm -rf "$scratch"
mkdir -p "$scratch"
trap 'rm -rf "$scratch"' EXIT
TMPDIR="$scratch" TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}" "$dir/tests/zelk_tests" --gtest_filter='LibraryThreads.*:SideBySide.*:JobPool.*:Collection.*:ScoreFiles.*:DirectoryWalk.*'
TMPDIR="$scratch" TSAN_OPTIONS="halt_on_error=1 exitcode=66 ${TSAN_OPTIONS:-}" "$dir/tests/zelk_library_tests" --gtest_filter='LibraryThreads.*'
