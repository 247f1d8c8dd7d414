#!/bin/sh
# usage: sh web/build.sh [BUILD_DIR]
# Builds the page: zelk.wasm from the program's own sources (clang 14's
# wasm32-wasi target, web/wasi-toolchain.cmake) in BUILD_DIR (default
# build-web); then the npm package zelk in BUILD_DIR/package (web/package/,
# the host wasi.js, zelk.wasm, the catalog zelk.dat, LICENSE; `npm pack`
# there makes its tarball), and the page in BUILD_DIR/site: index.html, its
# modules (page.js and its parts in page/, worker.js, score.js, roll.js and
# its parts in roll/, player.js), style.css, the
# package in zelk/ (the worker runs the program through it), the sample song
# twinkle.mid (examples/), and in synth/ the synthesizer
# (js-synthesizer and FluidSynth, from web/node_modules: npm ci) and the
# General MIDI SoundFont TimGM6mb.sf2 (Debian's timgm6mb-soundfont), with
# their licences. That folder is the whole page; any static web server can
# serve it. Installs the Debian packages and npm modules it needs that are
# missing.
set -eu
cd "$(dirname "$0")/.."

sh scripts/need-packages.sh cmake make clang-14 lld-14 wasi-libc libc++-14-dev-wasm32 libclang-rt-14-dev-wasm32 \
  timgm6mb-soundfont
command -v npm > /dev/null 2>&1 || sh scripts/need-packages.sh nodejs npm
synth=web/node_modules/js-synthesizer
[ -f "$synth/package.json" ] || (cd web && npm ci --no-audit --no-fund --loglevel=error)
soundfont=/usr/share/sounds/sf2/TimGM6mb.sf2
dir=${1:-build-web}
jobs=$(nproc 2>/dev/null || echo 2)
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=web/wasi-toolchain.cmake -DCMAKE_BUILD_TYPE=Release \
    -DZELK_TESTS=OFF > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log" >&2; exit 1; }
  rm -f "$dir.configure.log"
fi
cmake --build "$dir" -j "$jobs" --target zelk > /dev/null

# The package: its version is the project's.
package=$dir/package
version=$(sed -n 's/^project(zelk VERSION \([^ )]*\).*/\1/p' CMakeLists.txt)
rm -rf "$package"
mkdir -p "$package"
cp web/package/index.js web/package/node.js web/package/core.js web/package/index.cjs web/package/index.d.ts \
  web/package/README.md web/wasi.js "$dir/zelk.wasm" zelk.dat LICENSE "$package/"
sed "s/^  \"version\": \"[^\"]*\"/  \"version\": \"$version\"/" web/package/package.json > "$package/package.json"

site=$dir/site
mkdir -p "$site"
rm -f "$site/zelk.js" "$site/wasi.js" "$site/zelk.wasm" "$site/zelk.dat"
cp web/index.html web/page.js web/worker.js web/score.js web/roll.js web/player.js web/style.css "$site/"
# The parts of the page and of the roll (page.js and roll.js import them).
rm -rf "$site/page" "$site/roll"
cp -R web/page web/roll "$site/"
rm -rf "$site/zelk"
cp -R "$package" "$site/zelk"
# The sample song the page offers to those without a file at hand.
cp examples/twinkle.mid "$site/"
mkdir -p "$site/synth"
cp "$synth/dist/js-synthesizer.min.js" "$synth/dist/js-synthesizer.worklet.min.js" "$site/synth/"
cp "$synth/externals/libfluidsynth-2.4.6.js" "$site/synth/libfluidsynth.js"
cp "$synth/LICENSE" "$site/synth/LICENSE.js-synthesizer.txt"
cp "$synth/externals/LICENSE.fluidsynth.txt" "$site/synth/LICENSE.fluidsynth.txt"
cp "$soundfont" "$site/synth/TimGM6mb.sf2"
cp /usr/share/doc/timgm6mb-soundfont/copyright "$site/synth/COPYRIGHT.TimGM6mb.txt"
echo "page: $site ($(wc -c < "$package/zelk.wasm" | tr -d ' ') bytes of zelk.wasm); package: $package"
