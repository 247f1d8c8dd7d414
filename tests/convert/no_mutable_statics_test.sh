#!/bin/sh
# usage: sh no_mutable_statics_test.sh DIR OBJECT...
# The objects of src/DIR/ define no variable with static storage that could
# be written: nothing in .bss or in a writable .data section (constant tables
# sit in read-only sections). For src/convert/: one conversion cannot see
# another's state, and conversions can run at once in threads. For
# src/frontend/: the invocation, the plan and each job are values handed
# from step to step, never kept aside.
set -eu
dir=$1
shift
command -v objdump > /dev/null || { echo "objdump not found: no check"; exit 77; }
found=""
checked=0
for object in "$@"; do
  case $object in */src/$dir/*) ;; *) continue ;; esac
  checked=$((checked + 1))
  # objdump -t: value, flags, section, size, name; "O" marks an object.
  symbols=$(objdump -t "$object" | awk '$3 == "O" && ($4 == ".bss" || $4 == ".data" || $4 ~ /^\.(bss|data)\./) && $4 !~ /^\.data\.rel\.ro/ && $NF !~ /^DW\.ref\./ {print $NF}')
  [ -z "$symbols" ] || found="$found$(basename "$object"): $symbols
"
done
[ "$checked" -gt 0 ] || { echo "FAIL: no object of src/$dir/ given" >&2; exit 1; }
if [ -n "$found" ]; then
  printf 'FAIL: writable static variables in src/%s/:\n%s' "$dir" "$found" >&2
  exit 1
fi
echo "no mutable statics: $checked objects"
