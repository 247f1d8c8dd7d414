#!/bin/sh
# usage: sh windows/ci.sh [BUILD_DIR]
# The Windows program's part of continuous integration, on a fresh Debian
# machine too: installs what is missing (the mingw-w64 cross compiler, wine,
# GoogleTest's sources), builds the native program in BUILD_DIR-native and
# zelk.exe with its tests in BUILD_DIR (default build-windows), then, under
# wine, in a fresh prefix BUILD_DIR/wineprefix with one wine server for the
# whole stage: the portable tests, the Windows script and the archive
# (tests/windows/), and every corpus file (and generated files, whole and
# cut short) under every switch set, zelk.exe against the native program byte
# for byte, through files and through the standard streams
# (windows/compare.sh). Last, zelk.exe is built again in a second folder and
# must come out byte for byte the same, and so must the ZIP packed from each.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
dir=${1:-build-windows}
# The build folder as an absolute name, whether given so or from the top.
case $dir in /*) ;; *) dir=$root/$dir ;; esac
started=$(date +%s)

sh scripts/need-packages.sh g++ cmake make groff-base g++-mingw-w64-x86-64-posix wine wine64 googletest python3

jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8  # wine's processes are many but small
native=$dir-native
cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release -DZELK_TESTS=OFF -DZELK_BENCH=ON > /dev/null
cmake --build "$native" -j "$jobs" --target zelk gen_midi > /dev/null

# Wine gives a Windows name its Unix bytes by the locale: without a UTF-8
# locale (a fresh machine's environment may hold only PATH, HOME and CI) a
# name beyond ASCII, such as the Japanese one of the tests, cannot be made.
case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in
  *[Uu][Tt][Ff]-8* | *[Uu][Tt][Ff]8*) ;;
  *) export LC_ALL=C.UTF-8 ;;
esac

# A fresh prefix, and one server that stays up for the stage: wine processes
# started in quick succession otherwise fail to reach a server that is
# still starting or already leaving.
mkdir -p "$dir"
export WINEPREFIX="$dir/wineprefix" WINEDEBUG=-all
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
# (Its standard streams are not the stage's: a server that outlived it would
# hold the stage's output open.)
wineserver -p < /dev/null > /dev/null 2>&1
trap 'wineserver -k 2> /dev/null || true' EXIT
wineboot -i > /dev/null 2>&1
# The tests give wine a TMPDIR of the build tree, where it does not find this
# server: they start one of their own, which reads the prefix's registry from
# its files, and a server writes what wineboot made there only from time to
# time. So this server is ended here (it saves the registry as it leaves)
# and started again, with the prefix's services (which keep the standard
# streams of the process that starts them).
wineserver -k 2> /dev/null || true
wineserver -w
wineserver -p < /dev/null > /dev/null 2>&1
wineboot < /dev/null > /dev/null 2>&1

cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DZELK_TESTS=ON -DZELK_NATIVE_PROGRAM="$native/zelk" -DZELK_WINEPREFIX="$WINEPREFIX" > /dev/null
cmake --build "$dir" -j "$jobs" > /dev/null
ctest --test-dir "$dir" --output-on-failure -j "$jobs"

# Beside the corpus: generated files of both formats, and files cut short
# at several places (a partial score, then "unexpected end of file").
extra="$dir/compare-extra"
rm -rf "$extra"
mkdir -p "$extra"
for size in 20000 200000; do
  "$native/bench/gen_midi" -s "$size" -r "$size" "$extra/gen-$size-1.mid" "$extra/gen-$size-0.mid" > /dev/null
done
for cut in 100 1000 5000; do
  head -c "$cut" "$extra/gen-20000-1.mid" > "$extra/cut-$cut-1.mid"
  head -c "$cut" "$extra/gen-20000-0.mid" > "$extra/cut-$cut-0.mid"
done
set -- "$root"/../shared/corpus/*.mid
if [ ! -f "$1" ]; then
  echo "windows/ci.sh: no corpus in ../shared/corpus; comparing on the bundled example and generated files only"
  set --
fi
sh windows/compare.sh "$dir/zelk.exe" "$native/zelk" "$@" examples/twinkle.mid "$extra"/*.mid

# Reproducible: the same sources built in another folder, and packed there
# at another time, give the same program and the same archive, byte for byte.
again=$dir-again
cmake -S . -B "$again" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DZELK_TESTS=OFF > /dev/null
cmake --build "$again" -j "$jobs" > /dev/null
cmp "$dir/zelk.exe" "$again/zelk.exe"
for build in "$dir" "$again"; do
  rm -rf "$build/zip"
  (cd "$build" && cpack -G ZIP -B "$build/zip" > /dev/null)
done
set -- "$dir"/zip/zelk-*-windows-x86_64.zip
cmp "$1" "$again/zip/$(basename "$1")"
echo "windows/ci.sh: zelk.exe built twice, the same $(wc -c < "$dir/zelk.exe") bytes;" \
  "$(basename "$1") packed twice, the same $(wc -c < "$1") bytes"
echo "windows/ci.sh: $(($(date +%s) - started)) s"
