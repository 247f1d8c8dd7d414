#!/bin/sh
# usage: sh abi_policy_test.sh CC
# What abi_test.sh calls each kind of change, on a small library of its own
# built in a scratch directory as libzelk.so.1 is (a header with a struct
# that begins with its size, and the calls that take it): the same
# library is the recorded one; names added are a compatible change; a
# struct's layout changed, a field inserted or a name removed are each
# named an incompatible one.
set -eu
cc=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../install/common.sh"
command -v abidw > /dev/null && command -v abidiff > /dev/null \
  || { echo "abidw and abidiff (abigail-tools) not found: no ABI policy check"; exit 77; }

source_dir="$scratch/source"
build_dir="$scratch/build"
mkdir -p "$source_dir/include/zelk" "$build_dir/include/zelk"
# build NAME DEFINES: the library from the header and source below, with
# DEFINES choosing the variant.
build() {
  cat > "$source_dir/include/zelk/zelk_c.h" <<'C'
#include <stddef.h>
enum { ZELK_OK = 0, ZELK_STOPPED = VALUE_OF_STOPPED };
typedef struct zelk_options {
  size_t size;
#ifdef INSERTED
  int inserted;
#endif
  FIELD_TYPE direct;
  const char* input_name;
} zelk_options;
int zelk_convert(const zelk_options* options);
#ifdef ADDED
int zelk_added(int);
#endif
#ifndef REMOVED
int zelk_removed(void);
#endif
C
  cat > "$scratch/lib.c" <<'C'
#include <zelk/zelk_c.h>
__attribute__((visibility("default"))) int zelk_convert(const zelk_options* options) {
  return (int)options->direct == 0 ? ZELK_OK : ZELK_STOPPED;
}
#ifdef ADDED
__attribute__((visibility("default"))) int zelk_added(int n) { return n; }
#endif
#ifndef REMOVED
__attribute__((visibility("default"))) int zelk_removed(void) { return 0; }
#endif
C
  # shellcheck disable=SC2086
  "$cc" -g -O0 -shared -fPIC -fvisibility=hidden -Wl,-soname,libzelk.so.1 -I"$source_dir/include" $1 \
    -o "$build_dir/libzelk.so.1" "$scratch/lib.c" > "$scratch/cc.log" 2>&1 || fail "cc $1: $(cat "$scratch/cc.log")"
}
base="-DFIELD_TYPE=int -DVALUE_OF_STOPPED=5"
build "$base"
sh "$here/abi_test.sh" "$build_dir/libzelk.so.1" "$source_dir" "$build_dir" --record > /dev/null
# expect DEFINES STATUS TEXT: abi_test.sh on that variant exits with STATUS
# and its first line holds TEXT.
expect() {
  build "$1"
  got=0
  sh "$here/abi_test.sh" "$build_dir/libzelk.so.1" "$source_dir" "$build_dir" > "$scratch/abi.log" 2>&1 || got=$?
  [ "$got" -eq "$2" ] || fail "$1: abi_test.sh exited with $got, expected $2: $(cat "$scratch/abi.log")"
  head -n 1 "$scratch/abi.log" | grep -qF -- "$3" || fail "$1: abi_test.sh said $(cat "$scratch/abi.log"), expected '$3'"
}
expect "$base" 0 "is the recorded one"
expect "$base -DADDED" 1 "changed compatibly (names added only)"
expect "-DFIELD_TYPE=long -DVALUE_OF_STOPPED=5" 1 "an incompatible change"
expect "$base -DINSERTED" 1 "an incompatible change"
expect "$base -DREMOVED" 1 "an incompatible change"
expect "$base -DADDED -DREMOVED" 1 "an incompatible change"
echo "abi policy: ok"
