#!/bin/sh
# usage: sh layer_includes_test.sh SOURCE_DIR
# What the job layer (src/job/) and the Python module (python/src/) reach of
# the tree, read from their #include lines and from those of every header
# they reach in turn (a name is looked for beside the file that includes it,
# then under src/): nothing of the command line (src/frontend/), nor of the
# host's process, signals and terminal, which only the program's own run
# touches; and the Python module links neither of their targets (zelk_core,
# zelk_process). Fails naming each file that reaches one, and the way it
# does.
set -eu
root=$1
cd "$root"

# The headers of the host that are the program's alone.
forbidden_headers="platform/process.h platform/signals.h platform/terminal.h"

# forbidden HEADER: true when HEADER (a path under src/) is one of them.
forbidden() {
  case $1 in frontend/*) return 0 ;; esac
  for header in $forbidden_headers; do
    [ "$1" = "$header" ] && return 0
  done
  return 1
}

# resolve FILE NAME: the file that #include "NAME" in FILE names, as a path
# from the root, or nothing where it is none of the tree's (the library's
# zelk/zelk.h, a system header).
resolve() {
  beside="$(dirname "$1")/$2"
  if [ -f "$beside" ]; then
    echo "$beside"
  elif [ -f "src/$2" ]; then
    echo "src/$2"
  fi
}

checked=0
failed=0
for start in src/job/*.cc src/job/*.h python/src/*.cc python/src/*.h; do
  [ -f "$start" ] || continue
  checked=$((checked + 1))
  # A walk of what `start` includes: each entry is "FILE WAY", WAY the
  # chain of headers that led to it.
  seen=" $start "
  queue="$start|$start"
  while [ -n "$queue" ]; do
    entry=${queue%%
*}
    case $queue in *"
"*) queue=${queue#*
} ;; *) queue="" ;; esac
    file=${entry%%|*}
    way=${entry#*|}
    for name in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file"); do
      target=$(resolve "$file" "$name")
      [ -n "$target" ] || continue
      if forbidden "${target#src/}"; then
        echo "FAIL: $start reaches ${target#src/}: $way -> $target" >&2
        failed=$((failed + 1))
        continue
      fi
      case $seen in *" $target "*) continue ;; esac
      seen="$seen$target "
      queue="$queue${queue:+
}$target|$way -> $target"
    done
  done
done
# The module's build: the job layer and the library, never the program's.
if grep -n 'target_link_libraries' python/CMakeLists.txt | grep -E '\b(zelk_core|zelk_process)\b' >&2; then
  echo "FAIL: python/CMakeLists.txt links the command line's or the program's host target" >&2
  failed=$((failed + 1))
fi
[ "$checked" -gt 0 ] || { echo "FAIL: no file of src/job/ or python/src/ under $root" >&2; exit 1; }
[ "$failed" -eq 0 ] || exit 1
echo "layer includes: $checked files, none reaches the command line or the program's own host"
