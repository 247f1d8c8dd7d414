#!/bin/sh
# usage: sh library_test.sh CMAKE BUILD_DIR SOURCE_DIR CXX [CXX_FLAGS]
# Installs the build into a scratch prefix and builds small programs of its
# own against the installed libraries (find_package(zelk)) with nothing of
# the source tree in sight: in C++ against zelk::zelk (the shared library)
# and zelk::zelk_static, each defining functions and a class of the names
# the library uses inside (IsDirectory, TextOut), and in C99 against both,
# in a project of C and C++ and in one of C alone (which links with the C
# compiler: the static library brings the C++ runtime itself).
# Each must convert as the installed program does: the same score for a
# song, the same diagnostic for a file cut short; the catalog is the one the
# package names (zelk_CATALOG).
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
[ -f "$prefix/include/zelk/zelk_c.h" ] || fail "no include/zelk/zelk_c.h"

app="$scratch/app"
mkdir -p "$app"
cat > "$app/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(app LANGUAGES C CXX)
find_package(zelk REQUIRED)
add_executable(app main.cc)
target_link_libraries(app zelk::zelk)
add_executable(app_static main.cc)
target_link_libraries(app_static zelk::zelk_static)
add_executable(app_c main.c)
set_target_properties(app_c PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_link_libraries(app_c zelk::zelk)
add_executable(app_c_static main.c)
set_target_properties(app_c_static PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_link_libraries(app_c_static zelk::zelk_static)
file(WRITE ${CMAKE_BINARY_DIR}/catalog.txt "${zelk_CATALOG}")
CMAKE
cat > "$app/main.cc" <<'CC'
// app CATALOG FILE: FILE's score on standard output, or the diagnostic.
// The names of the library's own parts are this program's to use too.
#include <zelk/zelk.h>

#include <cstdio>
#include <iterator>
#include <fstream>
#include <vector>

#if ZELK_VERSION_NUMBER < 1001000
#error "the version macros"
#endif

bool IsDirectory(const char*) { return false; }
struct TextOut {
  void Flush();
};
void TextOut::Flush() {}
int SizeOf(int n) { return n; }

int main(int argc, char** argv) {
  if (argc != 3 || IsDirectory(argv[1])) return 2;
  TextOut().Flush();
  const zelk::Catalog catalog = zelk::Catalog::Load(argv[1]);
  if (!catalog.ok()) return 3;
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
cat > "$app/main.c" <<'C'
/* app_c CATALOG FILE: the same in C99 through zelk/zelk_c.h, the score
 * from a buffer the library allocates. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zelk/zelk_c.h>

int IsDirectory(const char* name) { return name == NULL; }

int main(int argc, char** argv) {
  static uint8_t bytes[1 << 16];
  zelk_catalog* catalog = NULL;
  zelk_options options;
  zelk_result result;
  char* score = NULL;
  size_t score_size = 0;
  char text[256];
  size_t size;
  int status;
  FILE* in;
  if (argc != 3 || IsDirectory(argv[1])) return 2;
  if (zelk_catalog_load(argv[1], &catalog) != ZELK_OK) return 3;
  if (strcmp(zelk_version(), ZELK_VERSION_STRING) != 0) return 4;
  in = fopen(argv[2], "rb");
  if (in == NULL) return 2;
  size = fread(bytes, 1, sizeof bytes, in);
  fclose(in);
  zelk_options_init(&options);
  options.input_name = argv[2];
  options.catalog = catalog;
  zelk_result_init(&result);
  status = zelk_convert_to_buffer(bytes, size, &options, &score, &score_size, &result);
  fwrite(score, 1, score_size, stdout);
  zelk_free(score);
  if (status != ZELK_OK) {
    zelk_format_diagnostic(&result, catalog, "zelk", text, sizeof text);
    fputs(text, stderr);
  }
  zelk_result_free(&result);
  zelk_catalog_free(catalog);
  return status == ZELK_OK ? 0 : 1;
}
C
"$cmake" -S "$app" -B "$app/build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_PREFIX_PATH="$prefix" > "$scratch/app-configure.log" 2>&1 \
  || fail "configuring the program: $(cat "$scratch/app-configure.log")"
"$cmake" --build "$app/build" > "$scratch/app-build.log" 2>&1 || fail "building the program: $(cat "$scratch/app-build.log")"
capp="$scratch/app-c-only"
mkdir -p "$capp"
cp "$app/main.c" "$capp/main.c"
cat > "$capp/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(app_c_only LANGUAGES C)
find_package(zelk REQUIRED)
foreach(name app_c_only app_c_only_static)
  add_executable(${name} main.c)
  set_target_properties(${name} PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
endforeach()
target_link_libraries(app_c_only zelk::zelk)
target_link_libraries(app_c_only_static zelk::zelk_static)
CMAKE
"$cmake" -S "$capp" -B "$capp/build" -DCMAKE_C_FLAGS="$flags" -DCMAKE_PREFIX_PATH="$prefix" \
  > "$scratch/capp-configure.log" 2>&1 || fail "configuring the C-only project: $(cat "$scratch/capp-configure.log")"
"$cmake" --build "$capp/build" > "$scratch/capp-build.log" 2>&1 \
  || fail "building the C-only project: $(cat "$scratch/capp-build.log")"
cp "$capp/build/app_c_only" "$capp/build/app_c_only_static" "$app/build/"

work="$scratch/work"
mkdir -p "$work"
write_song "$work/song.mid"
write_cut_song "$work/cut.mid"
catalog=$(cat "$app/build/catalog.txt")
[ "$catalog" -ef "$prefix/lib/zelk/zelk.dat" ] || fail "zelk_CATALOG is $catalog"

run_zelk "$work" "$prefix/bin" song.mid -
expect_status 0
cp "$scratch/out" "$scratch/song.zlk"
run_zelk "$work" "$prefix/bin" cut.mid -
expect_status 1
cp "$scratch/out" "$scratch/cut.zlk"
cp "$scratch/err" "$scratch/cut.err"
for program in app app_static app_c app_c_static app_c_only app_c_only_static; do
  status=0
  (cd "$work" && "$app/build/$program" "$catalog" song.mid > "$scratch/app.zlk" 2> "$scratch/app.err") || status=$?
  expect_status 0
  expect_line "$scratch/app.zlk" "1	o4c  (100)480,480"
  cmp -s "$scratch/song.zlk" "$scratch/app.zlk" || fail "$program's score differs from the installed zelk's"

  status=0
  (cd "$work" && "$app/build/$program" "$catalog" cut.mid > "$scratch/app.zlk" 2> "$scratch/app.err") || status=$?
  expect_status 1
  expect_file "$scratch/app.err" 'zelk: cut.mid: unexpected end of file\n'
  cmp -s "$scratch/cut.err" "$scratch/app.err" || fail "$program's diagnostic differs from the installed zelk's"
  cmp -s "$scratch/cut.zlk" "$scratch/app.zlk" || fail "$program's partial score differs from the installed zelk's"
done
# The shared library is the one the programs run with.
if command -v ldd > /dev/null; then
  ldd "$app/build/app" | grep -q "libzelk.so.1 => $prefix/" || fail "app does not run with the installed libzelk.so.1"
  ! ldd "$app/build/app_static" | grep -q libzelk || fail "app_static runs with a shared libzelk"
  ! ldd "$app/build/app_c_only_static" | grep -q libzelk || fail "app_c_only_static runs with a shared libzelk"
fi

echo "library: ok"
