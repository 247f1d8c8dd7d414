#!/bin/sh
# usage: sh scripts/run-tests.sh [BUILD_DIR [CMAKE_OPTION...]]
# Installs what the build needs, builds zelk and its tests in BUILD_DIR
# (default: build) and runs the whole test suite.
set -eu
cd "$(dirname "$0")/.."

sh scripts/need-packages.sh g++ cmake make libgtest-dev groff-base
# Debian's build flags (dpkg-buildflags: the hardening of what the packages
# hold) and its symbols check (dpkg-gensymbols), read when the build is
# configured and the packages are made; without them the build takes the
# compiler's defaults, and the package test says what it cannot check.
sh scripts/need-packages.sh dpkg-dev || echo "run-tests: dpkg-dev is missing: the build takes no Debian build flags"
# Tools of tests that skip without them: Debian's package checker for the
# package test, GNU parallel for the collection recipes, abigail-tools for
# the shared library's ABI check, fusefat and dosfstools for a FAT output
# folder (names that differ in case alone). Their absence (no apt-get, not
# root) only makes those tests skip.
sh scripts/need-packages.sh lintian parallel abigail-tools fusefat dosfstools \
  || echo "run-tests: lintian, parallel, abigail-tools, fusefat or dosfstools are missing: their tests will skip"
dir=${1:-build}
[ $# -gt 0 ] && shift
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$dir" -DZELK_TESTS=ON "$@"
cmake --build "$dir" -j "$jobs"
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
