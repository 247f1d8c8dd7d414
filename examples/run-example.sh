#!/bin/sh
# usage: sh examples/run-example.sh
# Installs what the build needs, builds zelk in build/, and converts the
# bundled example examples/twinkle.mid (made by examples/make-example.sh)
# into build/twinkle.zlk.
set -eu
cd "$(dirname "$0")/.."

sh scripts/need-packages.sh g++ cmake make
cmake -S . -B build -DZELK_TESTS=OFF
cmake --build build -j "$(nproc 2>/dev/null || echo 2)"
build/zelk -V examples/twinkle.mid build/twinkle.zlk
echo "The score is in build/twinkle.zlk"
