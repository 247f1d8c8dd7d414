#!/bin/sh
# usage: sh no_mutable_statics_test.sh OBJECT...
# The objects of src/convert/ define no variable with static storage that a
# conversion could write: nothing in .bss or in a writable .data section
# (constant tables sit in read-only sections). So one conversion cannot see
# another's state, and conversions can run at once in threads.
set -eu
command -v objdump > /dev/null || { echo "objdump not found: no check"; exit 77; }
found=""
checked=0
for object in "$@"; do
  case $object in */src/convert/*) ;; *) continue ;; esac
  checked=$((checked + 1))
  # objdump -t: value, flags, section, size, name; "O" marks an object.
  symbols=$(objdump -t "$object" | awk '$3 == "O" && ($4 == ".bss" || $4 == ".data" || $4 ~ /^\.(bss|data)\./) && $4 !~ /^\.data\.rel\.ro/ && $NF !~ /^DW\.ref\./ {print $NF}')
  [ -z "$symbols" ] || found="$found$(basename "$object"): $symbols
"
done
[ "$checked" -gt 0 ] || { echo "FAIL: no object of src/convert/ given" >&2; exit 1; }
if [ -n "$found" ]; then
  printf 'FAIL: writable static variables in src/convert/:\n%s' "$found" >&2
  exit 1
fi
echo "no mutable statics: $checked objects"
