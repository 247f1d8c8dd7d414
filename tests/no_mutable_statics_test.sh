#!/bin/sh
# usage: sh no_mutable_statics_test.sh SRC_DIR OBJECTS...
# (each OBJECTS one object, or a ";"-separated list of them, as CMake's
# $<TARGET_OBJECTS:...> gives them in a test's command)
# No object of src/ defines a variable with static storage that could be
# written: nothing in .bss or in a writable .data section (constant tables
# sit in read-only sections), but for the few named below, each with its
# reason. One conversion cannot see another's state, and conversions run at
# once in threads; the invocation, the plan and each job are values handed
# from step to step, never kept aside; the host keeps nothing of a call for
# the next.
#
# Every folder of SRC_DIR must have objects among those given, so that a
# new folder (or a target left out) cannot go unread; and every object must
# hold machine code: an object of the link-time optimiser alone (GCC's
# "slim" form) has no sections to read, and would pass whatever it held.
set -eu
src=$1
shift
command -v objdump > /dev/null || { echo "objdump not found: no check"; exit 77; }

# The exceptions, as mangled names, and why each must be a static.
allowed() {
  case $1 in
    # signals_posix.cc: set by the signal handler, which can reach nothing
    # but a static, and read by every thread (a lock-free atomic).
    _ZN12_GLOBAL__N_111interruptedE) return 0 ;;
    # library_host.cc: what zelk::SetPassThreads sets, which the library's
    # interface makes one setting for the whole process (atomics).
    _ZN4zelk6detail12_GLOBAL__N_117sideBySideThreadsE | _ZN4zelk6detail12_GLOBAL__N_114sideBySideFromE) return 0 ;;
    # The count that makes each temporary score name of the process its own,
    # whichever thread asks (an atomic).
    _ZN12_GLOBAL__N_114temporaryCountE) return 0 ;;
  esac
  return 1
}

# The writable variables an object defines, by its symbol table: ELF's
# (objdump -t: value, flags, section, size, name; "O" marks an object) or,
# for the Windows build's objects, COFF's, whose symbols give their
# section's number (named by objdump -h) and type (20: a function).
writable() {
  case $(objdump -h "$1" | sed -n 's/.*file format //p') in
    pe-* | pei-*)
      { objdump -h "$1"; echo '--symbols--'; objdump -t "$1"; } | awk '
        /^--symbols--$/ { symbols = 1; next }
        !symbols && $1 ~ /^[0-9]+$/ { section[$1 + 1] = $2; next }
        symbols && /^\[ *[0-9]+\]\(sec/ {
          number = $0; sub(/^\[ *[0-9]+\]\(sec +/, "", number); number += 0
          type = $0; sub(/.*\(ty +/, "", type); sub(/\).*/, "", type)
          if (type != "20" && $NF !~ /^\./ && section[number] ~ /^\.(bss|data)([.$]|$)/) print $NF
        }' ;;
    *)
      objdump -t "$1" | awk '$3 == "O" && ($4 == ".bss" || $4 == ".data" || $4 ~ /^\.(bss|data)\./) && $4 !~ /^\.data\.rel\.ro/ && $NF !~ /^DW\.ref\./ {print $NF}' ;;
  esac
}

found=""
checked=0
seen=" "
objects=$(printf '%s\n' "$@" | tr ';' '\n')
newline='
'
IFS=$newline
for object in $objects; do
  case $object in */src/*/*) ;; *) continue ;; esac
  folder=${object#*/src/}
  folder=${folder%%/*}
  [ -d "$src/$folder" ] || continue
  checked=$((checked + 1))
  case $seen in *" $folder "*) ;; *) seen="$seen$folder " ;; esac
  table=$(objdump -t "$object") || { echo "FAIL: objdump cannot read $object" >&2; exit 1; }
  if printf '%s\n' "$table" | grep -q '__gnu_lto_slim'; then
    found="$found$object: only the link-time optimiser's form (build it with -ffat-lto-objects)
"
    continue
  fi
  for symbol in $(writable "$object"); do
    allowed "$symbol" || found="$found$folder/$(basename "$object"): $symbol
"
  done
done
unset IFS
for dir in "$src"/*/; do
  folder=$(basename "$dir")
  ls "$dir" | grep -q '\.cc$' || continue
  case $seen in *" $folder "*) ;; *) found="${found}src/$folder/: no object given
" ;; esac
done
if [ -n "$found" ]; then
  printf 'FAIL: writable static variables in src/, or objects that cannot be read:\n%s' "$found" >&2
  exit 1
fi
folders=$(echo $seen | sed 's/ /, src\//g')
echo "no mutable statics: $checked objects of src/$folders"
