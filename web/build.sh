#!/bin/sh
# usage: sh web/build.sh [BUILD_DIR]
# Builds the page: zelk.wasm from the program's own sources (clang 14's
# wasm32-wasi target, web/wasi-toolchain.cmake) in BUILD_DIR (default
# build-web), then puts the page together in BUILD_DIR/site: index.html,
# zelk.js, worker.js, style.css, zelk.wasm and the catalog zelk.dat. That
# folder is the whole page; any static web server can serve it.
# Installs the Debian packages it needs that are missing.
set -eu
cd "$(dirname "$0")/.."

sh scripts/need-packages.sh cmake make clang-14 lld-14 wasi-libc libc++-14-dev-wasm32 libclang-rt-14-dev-wasm32
dir=${1:-build-web}
jobs=$(nproc 2>/dev/null || echo 2)
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=web/wasi-toolchain.cmake -DCMAKE_BUILD_TYPE=Release \
    -DZELK_TESTS=OFF > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log" >&2; exit 1; }
  rm -f "$dir.configure.log"
fi
cmake --build "$dir" -j "$jobs" --target zelk > /dev/null

site=$dir/site
mkdir -p "$site"
cp web/index.html web/zelk.js web/worker.js web/style.css "$site/"
cp "$dir/zelk.wasm" zelk.dat "$site/"
echo "page: $site ($(wc -c < "$site/zelk.wasm" | tr -d ' ') bytes of zelk.wasm)"
