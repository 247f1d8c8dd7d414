#!/bin/sh
# usage: sh tests/docs/commands_test.sh BUILD_DIR [SOURCE_DIR]
# Runs every shell command that README.md and docs/*.md show, as written
# there, from the top of a fresh copy of the clone, with BUILD_DIR's zelk
# first on the PATH. Each document gets a copy of its own; its blocks run in
# the order they stand, so a block may use what an earlier one made.
#
# How the documents mark their code (the fence's word, and an HTML comment on
# the line just above the fence):
#   ```sh            commands for a POSIX shell: run here as one script under
#                    sh -e; it must end with status 0
#   ```console       "$ command" lines, each followed by what it prints
#                    (standard output and error together): each command is
#                    run and its output compared, line for line
#   ```text          output, a score or a synopsis: not run; with
#                    <!-- output of: COMMAND --> above it, COMMAND is run and
#                    must print exactly the block
#   ```bat, ```powershell   Windows commands: not run here (listed)
#   ```cpp, ```c, ```cmake, ```python, ```js   code, not commands
#                    (python/tests/test_docs.py checks and runs the Python
#                    examples of docs/python.md, web/test/package-test.js
#                    the first JavaScript one of docs/javascript.md)
#   <!-- not run: REASON -->   above a sh block: shown, not run, for REASON
#                    (it needs Windows, root, or it never ends); listed
#   <!-- run by: FILE -->      above a sh block: FILE (a script of the clone)
#                    runs these commands; each command line must stand in it
#   <!-- recipe: NAME -->      above a sh block: tests/collection/recipes_test.sh
#                    runs it on a folder of MIDI files (recipe NAME)
# A fence without a word, a word not listed here, and an indented code block
# (which no marking could reach) fail the test.
#
# Output is compared with CR removed from the ends of lines (scores end their
# lines in CR LF; the documents cannot show it). DESTDIR names a folder of the
# scratch directory, so an install command as shown installs there, and
# CMAKE_BUILD_PARALLEL_LEVEL lets a build shown as `cmake --build` use the
# processors.
set -eu
build=$(cd "$1" && pwd)
source=$(cd "${2:-$(dirname "$0")/../..}" && pwd)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[ -x "$build/zelk" ] || fail "no program $build/zelk"
# The scratch directory lies in the build tree, so that a run killed outright
# (where no trap runs) leaves nothing in /tmp; the next run removes what such
# a run left.
rm -rf "$build"/docs-scratch-*
scratch=$(mktemp -d "$build/docs-scratch-XXXXXX")
if [ -n "${ZELK_KEEP_SCRATCH:-}" ]; then
  trap 'echo "kept scratch directory $scratch" >&2' EXIT
else
  trap 'rm -rf "$scratch"' EXIT
fi
trap 'exit 1' HUP INT TERM

# copy_clone DIR: the files of the clone (tracked, or new and not ignored),
# as a fresh clone would hold them, into DIR; without git, the tree less its
# build folders.
copy_clone() {
  mkdir -p "$1"
  if git -C "$source" rev-parse --git-dir > /dev/null 2>&1; then
    (cd "$source" && git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf -) | tar -xf - -C "$1"
  else
    (cd "$source" && tar --exclude='./build*' -cf - .) | tar -xf - -C "$1"
  fi
}

# blocks FILE: the fenced blocks of FILE as records for the loop below: a
# line "@block LINE WORD MARK" (MARK: the HTML comment above the fence, or
# "-"), then the block's lines each prefixed by "|", then "@end". An
# unmarked fence or an indented code block is reported as "@error LINE TEXT".
blocks() {
  awk '
    function error(text) { print "@error " NR " " text; bad = 1 }
    /^```/ {
      if (!open) {
        word = substr($0, 4)
        if (word == "") error("a fence without a word (sh, console, text, ...)")
        mark = (previous ~ /^<!-- .* -->$/) ? substr(previous, 6, length(previous) - 9) : "-"
        print "@block " NR " " word " " mark
        open = 1
      } else {
        print "@end"
        open = 0
      }
      previous = $0; next
    }
    open { print "|" $0; previous = $0; next }
    /^    / && previous == "" && !inlist { error("an indented code block: fence it with its word") }
    /^([-*] |[0-9]+\. )/ { inlist = 1 }
    /^$/ { if (previous == "") inlist = 0 }
    /^[^ -*0-9]/ { inlist = 0 }
    { previous = $0 }
    END { if (open) print "@error " NR " an unclosed fence" }' "$1"
}

ran=0
compared=0
shown=0
windows=0
copies="$scratch/copies"
mkdir -p "$copies" "$scratch/destdir"
export DESTDIR="$scratch/destdir"
CMAKE_BUILD_PARALLEL_LEVEL=$(nproc 2>/dev/null || echo 2)
[ "$CMAKE_BUILD_PARALLEL_LEVEL" -le 6 ] || CMAKE_BUILD_PARALLEL_LEVEL=6
export CMAKE_BUILD_PARALLEL_LEVEL
PATH="$build:$PATH"
export PATH

# run_in DIR SCRIPT OUT: SCRIPT under sh -e from DIR, its output in OUT;
# returns its status. Bounded, so that a command that waits fails.
run_in() {
  (cd "$1" && timeout 600 sh -e "$2" < /dev/null > "$3" 2>&1)
}

# compare WHAT EXPECTED GOT: the two files equal, CR removed from GOT.
compare() {
  tr -d '\r' < "$3" > "$3.lf"
  cmp -s "$2" "$3.lf" || {
    echo "--- expected" >&2; cat "$2" >&2
    echo "--- got" >&2; cat "$3.lf" >&2
    fail "$1: the output is not the one shown"
  }
}

# finish DOC LINE WORD MARK COPY BODY: checks or runs one block.
finish() {
  doc=$1 line=$2 word=$3 mark=$4 copy=$5 body=$6
  where="$doc:$line"
  case $mark in
    "not run: "?*) shown=$((shown + 1)); echo "$where: not run: ${mark#not run: }"; return ;;
    "not run:"*) fail "$where: a 'not run' block gives no reason" ;;
    "run by: "*)
      file="$source/${mark#run by: }"
      [ -f "$file" ] || fail "$where: no file ${mark#run by: }"
      sed 's/[[:space:]]*#.*$//; s/[[:space:]]*$//' "$body" | while IFS= read -r command; do
        [ -z "$command" ] || grep -Fq -- "$command" "$file" || fail "$where: ${mark#run by: } does not run '$command'"
      done
      echo "$where: run by ${mark#run by: }"
      return ;;
    "recipe: "*)
      grep -q "^<!-- $mark -->\$" "$source/$doc" || fail "$where: a recipe mark not on its own line"
      grep -qw -- "${mark#recipe: }" "$source/tests/collection/recipes_test.sh" \
        || fail "$where: tests/collection/recipes_test.sh does not run recipe ${mark#recipe: }"
      echo "$where: run by tests/collection/recipes_test.sh (${mark#recipe: })"
      return ;;
  esac
  case $word in
    sh)
      [ "$mark" = "-" ] || fail "$where: unknown mark '$mark' on a sh block"
      ran=$((ran + 1))
      run_in "$copy" "$body" "$scratch/out" || { cat "$scratch/out" >&2; fail "$where: the commands failed"; }
      echo "$where: ran" ;;
    console)
      # Each "$ command" and the lines after it, up to the next one.
      awk -v dir="$scratch/console" '
        /^\$ / { n++; file = dir "." n; print substr($0, 3) > (file ".command"); printf "" > (file ".expected"); next }
        n { print >> (file ".expected") }' "$body"
      n=1
      while [ -f "$scratch/console.$n.command" ]; do
        command=$(cat "$scratch/console.$n.command")
        printf '%s\n' "$command" > "$scratch/script"
        # A command shown with its diagnostic ends with status 1: the
        # output is what is compared.
        run_in "$copy" "$scratch/script" "$scratch/out" || true
        compare "$where: \$ $command" "$scratch/console.$n.expected" "$scratch/out"
        compared=$((compared + 1))
        n=$((n + 1))
      done
      rm -f "$scratch"/console.*
      echo "$where: ran $((n - 1)) commands, each printed what is shown" ;;
    text)
      case $mark in
        "output of: "?*)
          printf '%s\n' "${mark#output of: }" > "$scratch/script"
          run_in "$copy" "$scratch/script" "$scratch/out" || { cat "$scratch/out" >&2; fail "$where: ${mark#output of: } failed"; }
          compare "$where: ${mark#output of: }" "$body" "$scratch/out"
          compared=$((compared + 1))
          echo "$where: the output of ${mark#output of: }" ;;
        -) ;;
        *) fail "$where: unknown mark '$mark' on a text block" ;;
      esac ;;
    bat|powershell) windows=$((windows + 1)); echo "$where: Windows commands ($word), not run here" ;;
    cpp|c|cmake|python|js) ;;
    *) fail "$where: a block of '$word': use sh, console, text, bat, powershell, cpp, c, cmake, python or js" ;;
  esac
}

for doc in README.md docs/*.md; do
  [ -f "$source/$doc" ] || continue
  copy="$copies/$(echo "$doc" | tr '/.' '__')"
  copy_clone "$copy"
  blocks "$source/$doc" > "$scratch/blocks"
  if grep '^@error' "$scratch/blocks" > "$scratch/errors"; then
    sed "s|^@error |$doc:|" "$scratch/errors" >&2
    fail "$doc: code that no test can reach"
  fi
  while IFS= read -r record; do
    case $record in
      "@block "*)
        set -f
        set -- ${record#@block }
        set +f
        line=$1 word=$2
        shift 2
        mark="$*"
        : > "$scratch/body" ;;
      "@end") finish "$doc" "$line" "$word" "$mark" "$copy" "$scratch/body" ;;
      "|"*) printf '%s\n' "${record#|}" >> "$scratch/body" ;;
    esac
  done < "$scratch/blocks"
done

echo "docs: $ran blocks of commands ran, $compared outputs as shown, $shown blocks shown and not run, $windows blocks of Windows commands"
