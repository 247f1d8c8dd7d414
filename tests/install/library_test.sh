#!/bin/sh
# usage: sh library_test.sh CMAKE BUILD_DIR SOURCE_DIR CXX [CXX_FLAGS]
# Installs the build into a scratch prefix, builds a small program of its own
# against the installed library (find_package(zelk), zelk::zelk) with
# nothing of the source tree in sight, and checks that it converts as the
# installed program does: the same score for a song, the same diagnostic for
# a file cut short.
set -eu
cmake=$1
build=$2
source=$3
cxx=$4
flags=${5:-}
. "$(dirname "$0")/common.sh"

prefix="$scratch/prefix"
"$cmake" --install "$build" --prefix "$prefix" > "$scratch/install.log" || fail "cmake --install: $(cat "$scratch/install.log")"
[ -f "$prefix/include/zelk/zelk.h" ] || fail "no include/zelk/zelk.h"

app="$scratch/app"
mkdir -p "$app"
cat > "$app/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(app LANGUAGES CXX)
find_package(zelk REQUIRED)
add_executable(app main.cc)
target_link_libraries(app zelk::zelk)
CMAKE
cat > "$app/main.cc" <<'CC'
// app CATALOG FILE: FILE's score on standard output, or the diagnostic.
#include <zelk/zelk.h>

#include <cstdio>
#include <iterator>
#include <fstream>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const zelk::Catalog catalog = zelk::Catalog::Load(argv[1]);
  std::ifstream in(argv[2], std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  zelk::Options options;
  options.inputName = argv[2];
  options.catalog = &catalog;
  zelk::Result result = zelk::Convert(bytes, options, stdout);
  if (result.ok()) return 0;
  std::fputs(zelk::FormatDiagnostic(result, catalog, "zelk").c_str(), stderr);
  return 1;
}
CC
"$cmake" -S "$app" -B "$app/build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_PREFIX_PATH="$prefix" > "$scratch/app-configure.log" 2>&1 \
  || fail "configuring the program: $(cat "$scratch/app-configure.log")"
"$cmake" --build "$app/build" > "$scratch/app-build.log" 2>&1 || fail "building the program: $(cat "$scratch/app-build.log")"

work="$scratch/work"
mkdir -p "$work"
write_song "$work/song.mid"
write_cut_song "$work/cut.mid"
catalog="$prefix/lib/zelk/zelk.dat"

status=0
(cd "$work" && "$app/build/app" "$catalog" song.mid > "$scratch/app.zlk" 2> "$scratch/app.err") || status=$?
expect_status 0
expect_line "$scratch/app.zlk" "1	o4c  (100)480,480"
run_zelk "$work" "$prefix/bin" song.mid -
expect_status 0
cmp -s "$scratch/out" "$scratch/app.zlk" || fail "the program's score differs from the installed zelk's"

status=0
(cd "$work" && "$app/build/app" "$catalog" cut.mid > "$scratch/app.zlk" 2> "$scratch/app.err") || status=$?
expect_status 1
expect_file "$scratch/app.err" 'zelk: cut.mid: unexpected end of file\n'
run_zelk "$work" "$prefix/bin" cut.mid -
cmp -s "$scratch/out" "$scratch/app.zlk" || fail "the partial score differs from the installed zelk's"

echo "library: ok"
