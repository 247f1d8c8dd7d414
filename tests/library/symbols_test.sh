#!/bin/sh
# usage: sh symbols_test.sh LIBRARY...
# Every external symbol a library defines is its own: in namespace zelk (the
# C++ interface and zelk::detail), or a C name that begins with "zelk_". So a
# program of its own may name its functions and classes as it likes
# (IsDirectory, TextOut) and still link with the library. The one exception
# is what the compiler instantiates of the standard library for it (std::,
# __gnu_cxx::) and the unwinder's references (DW.ref.), which are always
# weak or unique and so merged, never a clash. A shared library's version
# node (ZELK_1, an absolute symbol) is its own name too.
set -eu
command -v nm > /dev/null || { echo "nm not found: no check"; exit 77; }
status=0
for library in "$@"; do
  [ -f "$library" ] || { echo "FAIL: $library not found" >&2; exit 1; }
  case $library in *.so*) dynamic=-D ;; *) dynamic= ;; esac
  # nm: value (none for some), type letter, name.
  bad=$(nm $dynamic -g --defined-only "$library" 2> /dev/null | awk '
    NF >= 2 {
      type = $(NF - 1); name = $NF
      if (name ~ /^zelk_/) next
      if (type == "A" && name ~ /^ZELK_[0-9]+$/) next
      weak = type == "W" || type == "V" || type == "u"
      # The unwinder'"'"'s weak references to what an object catches with.
      if (weak && name ~ /^DW\.ref\./) next
      if (name !~ /^_Z/) { print type, name; next }
      n = substr(name, 3)
      # Special names: vtables, typeinfo, guard variables, thunks, local
      # entities; what follows is the name of what they belong to.
      sub(/^(T[VISTHW]|GV|GR)/, "", n)
      sub(/^T[hv][n0-9_]*_/, "", n)
      sub(/^Z/, "", n)
      sub(/^N/, "", n)
      sub(/^[KVr]+/, "", n)
      if (n ~ /^4zelk/) next
      if ((n ~ /^St/ || n ~ /^9__gnu_cxx/) && weak) next
      print type, name
    }')
  if [ -n "$bad" ]; then
    echo "FAIL: $library defines symbols outside zelk and zelk_:" >&2
    printf '%s\n' "$bad" | while read -r type name; do
      printf '  %s %s  %s\n' "$type" "$name" "$(printf '%s\n' "$name" | c++filt)" >&2
    done
    status=1
  else
    echo "$library: every defined external symbol in zelk or zelk_"
  fi
done
exit $status
