#!/bin/sh
# usage: sh web/ci.sh [BUILD_DIR [TEST_OPTION...]]
# The page's part of continuous integration, on a fresh Debian machine too:
# installs what is missing (the WebAssembly toolchain, chromium, Node and
# npm), builds the native program and the benchmark's file generator in
# BUILD_DIR-native, the page in BUILD_DIR (default build-web), installs the
# pinned synthesizer and test tools (npm ci in web/), and runs the round-trip
# test (the notes the page reads from each score against the MIDI file's),
# the npm package's test (its tarball installed into a fresh folder: the
# corpus converted in Node, as a module and from CommonJS, against the
# command line byte for byte, its TypeScript types, a browser bundle in
# headless chromium; Debian's tsc and esbuild) and the browser test: every
# corpus file and the generated files under every switch set the page
# offers, the page (which converts through the package) against the command
# line byte for byte, the bar lines, the legend and the player. TEST_OPTIONs
# go to the browser test (--quick: two switch sets only).
set -eu
cd "$(dirname "$0")/.."
dir=${1:-build-web}
[ $# -gt 0 ] && shift
started=$(date +%s)
# Chromium takes file names in the character set of the locale. Without a
# UTF-8 locale (an empty environment has none) it cannot take the test's file
# whose name holds characters beyond ASCII, so the test runs under C.UTF-8.
case "$(locale charmap 2>/dev/null)" in
  UTF-8) ;;
  *) LC_ALL=C.UTF-8; export LC_ALL ;;
esac

sh scripts/need-packages.sh g++ cmake make chromium ca-certificates esbuild node-typescript
# Node and npm: Debian's packages, unless another installation provides
# the commands already.
command -v node > /dev/null 2>&1 || sh scripts/need-packages.sh nodejs
command -v npm > /dev/null 2>&1 || sh scripts/need-packages.sh npm

jobs=$(nproc 2>/dev/null || echo 2)
native=$dir-native
cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release -DZELK_TESTS=OFF -DZELK_BENCH=ON > /dev/null
cmake --build "$native" -j "$jobs" --target zelk gen_midi > /dev/null
(cd web && npm ci --no-audit --no-fund --loglevel=error)
sh web/build.sh "$dir"
node web/test/roundtrip.js --zelk "$native/zelk" --gen-midi "$native/bench/gen_midi" --out "$dir"
node web/test/package-test.js --package "$dir/package" --zelk "$native/zelk" --out "$dir/package-test"
node web/test/browser-test.js --site "$dir/site" --zelk "$native/zelk" --gen-midi "$native/bench/gen_midi" \
  --out "$dir/browser-test" "$@"
echo "web/ci.sh: $(($(date +%s) - started)) s"
