#!/bin/sh
# usage: sh no_mutable_statics_check_test.sh CXX
# The statics check itself, on objects made here: it names a writable
# static, lets a constant table and a named exception pass, and fails on a
# folder without objects and on an object of the link-time optimiser alone;
# where the Windows cross compiler is at hand, the same of its objects.
set -eu
cxx=$1
here=$(cd "$(dirname "$0")" && pwd)
command -v objdump > /dev/null || { echo "objdump not found: no check"; exit 77; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/statics-check.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/src/kept" "$scratch/src/left" "$scratch/build/src/kept" "$scratch/build/src/left"
printf 'extern const int kTable[2] = {1, 2};\nint Read(int i) { return kTable[i]; }\n' > "$scratch/src/kept/table.cc"
printf 'int counter = 1;\nint Bump() { return ++counter; }\n' > "$scratch/src/kept/counter.cc"
printf '#include <atomic>\nnamespace { std::atomic<bool> interrupted{false}; }\nvoid Set() { interrupted = true; }\n' \
  > "$scratch/src/kept/flag.cc"
cp "$scratch/src/kept/counter.cc" "$scratch/src/left/slim.cc"
"$cxx" -O2 -c "$scratch/src/kept/table.cc" -o "$scratch/build/src/kept/table.cc.o"
"$cxx" -O2 -c "$scratch/src/kept/counter.cc" -o "$scratch/build/src/kept/counter.cc.o"
"$cxx" -O2 -c "$scratch/src/kept/flag.cc" -o "$scratch/build/src/kept/flag.cc.o"
"$cxx" -O2 -flto -fno-fat-lto-objects -c "$scratch/src/left/slim.cc" -o "$scratch/build/src/left/slim.cc.o"
o=$scratch/build/src

fails() {
  if out=$(sh "$here/no_mutable_statics_test.sh" "$scratch/src" "$@" 2>&1); then
    echo "FAIL: the check passed: $*" >&2
    exit 1
  fi
  printf '%s\n' "$out"
}
# The two folders' objects handed over as one list, as CMake hands them.
out=$(fails "$o/kept/table.cc.o;$o/kept/counter.cc.o;$o/kept/flag.cc.o" "$o/left/slim.cc.o")
printf '%s\n' "$out" | grep -q '^kept/counter.cc.o: counter$' || { echo "FAIL: counter not named: $out" >&2; exit 1; }
printf '%s\n' "$out" | grep -q 'slim.cc.o: only the link-time optimiser' || { echo "FAIL: slim object passed: $out" >&2; exit 1; }
if printf '%s\n' "$out" | grep -q 'kTable\|interrupted'; then echo "FAIL: a constant or an exception named: $out" >&2; exit 1; fi
out=$(fails "$o/kept/table.cc.o")
printf '%s\n' "$out" | grep -q '^src/left/: no object given$' || { echo "FAIL: a folder left out passed: $out" >&2; exit 1; }
"$cxx" -O2 -c "$scratch/src/kept/table.cc" -o "$scratch/build/src/left/slim.cc.o"
sh "$here/no_mutable_statics_test.sh" "$scratch/src" "$o/kept/table.cc.o;$o/kept/flag.cc.o" "$o/left/slim.cc.o"
windows=""
for mingw in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++; do
  command -v "$mingw" > /dev/null || continue
  for name in table counter flag; do
    "$mingw" -O2 -c "$scratch/src/kept/$name.cc" -o "$scratch/build/src/kept/$name.cc.obj"
  done
  out=$(fails "$o/kept/table.cc.obj;$o/kept/counter.cc.obj;$o/kept/flag.cc.obj" "$o/left/slim.cc.o")
  printf '%s\n' "$out" | grep -q '^kept/counter.cc.obj: counter$' || { echo "FAIL: COFF counter not named: $out" >&2; exit 1; }
  if printf '%s\n' "$out" | grep -q 'kTable\|interrupted'; then echo "FAIL: a COFF constant or exception named: $out" >&2; exit 1; fi
  windows=", the Windows objects' too"
  break
done
echo "the statics check: a static named, a slim object and a folder left out refused, constants and exceptions kept$windows"
