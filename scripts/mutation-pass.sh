#!/bin/sh
# usage: sh scripts/mutation-pass.sh [COUNT [SEED]]
#
# A quick mutation pass over the conversion (src/convert/*.cc) and the
# catalog loader (src/messages/catalog.cc): COUNT mutants (default 40), each
# one token of the source changed, picked by SEED (default 1) from every
# candidate. The same sources and the same seed give the same mutants, in
# the same order; a larger COUNT keeps the mutants of a smaller one first.
#
# A mutant flips one comparison or arithmetic token that stands between
# spaces (< <=, > >=, == !=, && ||, + -, += -=, * /, << >>, & |) or moves an
# integer constant by one (up, or down). Each is built in a scratch copy of
# the work tree under $TMPDIR (default /tmp), never in the tree itself, and
# the whole in-process suite (zelk_tests) runs against it with a time limit.
# A mutant is killed when the suite fails: a failing test, a finding of the
# sanitizer the copies are built with, a crash, or the time limit. It
# survived when the suite passes. The scratch directory is removed at the
# end, whatever the outcome.
#
# Environment:
#   MUTATION_JOBS      mutants built and run at once (default: a third of
#                      the cores, at least 1). Every worker first builds a
#                      whole copy (one to two CPU minutes, most of it the
#                      tests), then about 5 CPU seconds per mutant.
#   MUTATION_TIMEOUT   seconds one run of the suite may take (default 30, or
#                      120 under ASan; the suite takes about 1 s, or 10)
#   MUTATION_SANITIZE  undefined (default), address,undefined, or none: how
#                      the copies are built. UBSan finds out-of-bounds
#                      indexes into fixed arrays at little cost; ASan adds
#                      heap errors and makes each run some ten times slower.
#   MUTATION_ONLY      mutant numbers of the draw to run, e.g. "24 39" (default:
#                      all COUNT); the numbers stay those of the full draw
#   MUTATION_KEEP      set: keep the scratch directory (its path is printed)
#
# It is a developer tool and no part of CI. Exit status 0 after a complete
# pass, whatever survived; 2 when the pass could not run.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)

count=${1:-40}
seed=${2:-1}
cores=$(nproc 2>/dev/null || echo 2)
jobs=${MUTATION_JOBS:-$(( cores / 3 ))}
[ "$jobs" -ge 1 ] || jobs=1
sanitize=${MUTATION_SANITIZE:-undefined}
case $sanitize in address*) limit=${MUTATION_TIMEOUT:-120} ;; *) limit=${MUTATION_TIMEOUT:-30} ;; esac
case $count$seed$jobs$limit in
  *[!0-9]*) echo "mutation-pass: COUNT, SEED, MUTATION_JOBS and MUTATION_TIMEOUT are numbers" >&2; exit 2 ;;
esac
if [ "$count" -lt 1 ] || [ "$jobs" -lt 1 ]; then
  echo "mutation-pass: COUNT and MUTATION_JOBS must be 1 or more" >&2; exit 2
fi
[ "$jobs" -gt "$count" ] && jobs=$count

case $sanitize in
  undefined|address,undefined) link="-fsanitize=$sanitize"
                               flags="-fsanitize=$sanitize -fno-sanitize-recover=all -fno-omit-frame-pointer" ;;
  none) link=; flags= ;;
  *) echo "mutation-pass: MUTATION_SANITIZE is undefined, address,undefined or none" >&2; exit 2 ;;
esac
generator=
command -v ninja >/dev/null 2>&1 && generator="-G Ninja"

work=$(mktemp -d "${TMPDIR:-/tmp}/zelk-mutation.XXXXXX")
case $work/ in
  "$root"/*) echo "mutation-pass: the scratch directory $work lies inside the work tree; set TMPDIR" >&2
             rm -rf "$work"; exit 2 ;;
esac
cleanup() {
  if [ -n "${MUTATION_KEEP:-}" ]; then
    echo "mutation-pass: kept $work" >&2
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Only the library that holds the mutants is optimised and instrumented;
# the tests, most of the build's time, are compiled plainly. (A deferred call
# at the end of the top-level CMakeLists.txt, where zelk_library exists.)
cat >"$work/mutation.cmake" <<EOF
cmake_language(DEFER DIRECTORY "\${CMAKE_SOURCE_DIR}" CALL target_compile_options zelk_library PRIVATE -O1 $flags)
EOF

# --- The pristine copy: every file of the work tree that git tracks or
# would track, as it stands now (uncommitted changes included).
mkdir "$work/pristine"
git ls-files --cached --others --exclude-standard |
  while IFS= read -r f; do [ -f "$f" ] && printf '%s\n' "$f"; done |
  tar cf - -T - | (cd "$work/pristine" && tar xf -)
sources=$(cd "$work/pristine" && ls src/convert/*.cc src/messages/catalog.cc)

# --- Every candidate mutant, one a line: file, line, column, token, its
# replacement. String and character literals, comments and preprocessor
# lines are passed over.
# shellcheck disable=SC2086  # $sources is a list of names
(cd "$work/pristine" && awk '
function isid(c) { return c ~ /[A-Za-z0-9_.]/ }
function hexval(s,   v, i) {
  v = 0; s = toupper(s)
  for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789ABCDEF", substr(s, i, 1)) - 1
  return v
}
function hex(v, width, lower,   s, d) {
  s = ""
  do { d = v % 16; s = substr("0123456789ABCDEF", d + 1, 1) s; v = (v - d) / 16 } while (v > 0)
  while (length(s) < width) s = "0" s
  return lower ? tolower(s) : s
}
function emit(col, from, to) { printf "%s\t%d\t%d\t%s\t%s\n", FILENAME, FNR, col, from, to }
BEGIN {
  n = split("<= >= < > == != && || + - += -= * / << >> & |", from, " ")
  split("< > <= >= != == || && - + -= += / * >> << | &", to, " ")
}
FNR == 1 { inblock = 0 }
{
  line = $0; len = length(line); m = ""; i = 1
  while (i <= len) {
    c = substr(line, i, 1)
    if (inblock) {
      if (substr(line, i, 2) == "*/") { inblock = 0; m = m "  "; i += 2 } else { m = m " "; i++ }
      continue
    }
    if (substr(line, i, 2) == "//") break
    if (substr(line, i, 2) == "/*") { inblock = 1; m = m "  "; i += 2; continue }
    if (c == "\"" || c == "\047") {
      q = c; m = m "_"; i++
      while (i <= len) {
        c = substr(line, i, 1); m = m "_"; i++
        if (c == "\\") { m = m "_"; i++; continue }
        if (c == q) break
      }
      continue
    }
    m = m c; i++
  }
  if (m ~ /^[ \t]*#/) next
  len = length(m)
  for (i = 1; i <= len; i++) {
    c = substr(m, i, 1)
    if (c == " ") {
      for (k = 1; k <= n; k++) {
        L = length(from[k])
        if (substr(m, i + 1, L) == from[k] && substr(m, i + 1 + L, 1) == " ") { emit(i + 1, from[k], to[k]); break }
      }
    } else if (c ~ /[0-9]/ && (i == 1 || !isid(substr(m, i - 1, 1)))) {
      j = i; ishex = substr(m, i, 2) ~ /^0[xX]/
      if (ishex) { j = i + 2; while (substr(m, j, 1) ~ /[0-9A-Fa-f]/) j++ } else { while (substr(m, j, 1) ~ /[0-9]/) j++ }
      digits = substr(m, i, j - i)
      while (substr(m, j, 1) ~ /[uUlL]/) j++
      suffix = substr(m, i + length(digits), j - i - length(digits))
      if (!isid(substr(m, j, 1)) && !(ishex && length(digits) == 2)) {
        if (ishex) {
          lower = substr(digits, 3) ~ /[a-f]/
          v = hexval(substr(digits, 3)); w = length(digits) - 2; p = substr(digits, 1, 2)
          emit(i, digits suffix, p hex(v + 1, w, lower) suffix)
          if (v > 0) emit(i, digits suffix, p hex(v - 1, w, lower) suffix)
        } else {
          v = digits + 0
          emit(i, digits suffix, (v + 1) suffix)
          if (v > 0) emit(i, digits suffix, (v - 1) suffix)
        }
      }
      i = j - 1
    }
  }
}' $sources) >"$work/candidates"
total=$(wc -l <"$work/candidates")
[ "$total" -ge 1 ] || { echo "mutation-pass: no candidate mutants found" >&2; exit 2; }
[ "$count" -gt "$total" ] && count=$total

# --- COUNT of them, drawn by a partial Fisher-Yates shuffle with the
# Park-Miller generator (exact in awk's double arithmetic, so every awk
# draws the same mutants from the same seed).
awk -v count="$count" -v seed="$seed" '
{ c[NR] = $0 }
END {
  x = seed % 2147483646 + 1
  for (i = 1; i <= count; i++) {
    x = (x * 16807) % 2147483647
    j = i + x % (NR - i + 1)
    t = c[i]; c[i] = c[j]; c[j] = t
    print i "\t" c[i]
  }
}' "$work/candidates" >"$work/mutants"
if [ -n "${MUTATION_ONLY:-}" ]; then
  awk -v only=" $MUTATION_ONLY " 'index(only, " " $1 " ")' "$work/mutants" >"$work/chosen"
  mv "$work/chosen" "$work/mutants"
  [ -s "$work/mutants" ] || { echo "mutation-pass: MUTATION_ONLY names no mutant of the draw" >&2; exit 2; }
fi
runs=$(wc -l <"$work/mutants")
[ "$jobs" -gt "$runs" ] && jobs=$runs

echo "mutation-pass: $runs of $total candidate mutants, seed $seed; $jobs at a time," \
     "built with sanitizer: $sanitize; up to ${limit}s per run of zelk_tests"

# Replaces the token at line $2, column $3 of file $1 ($4 by $5); fails if
# the token is not there.
apply() {
  awk -v l="$2" -v c="$3" -v f="$4" -v t="$5" '
    FNR == l { if (substr($0, c, length(f)) != f) bad = 1; else $0 = substr($0, 1, c - 1) t substr($0, c + length(f)) }
    { print }
    END { exit bad }' "$work/pristine/$1" >"$1.mutant" && mv "$1.mutant" "$1" && return 0
  rm -f "$1.mutant"
  return 1
}

# Runs the suite of worker directory $1 into log $2; prints how it ended.
run_suite() {
  rm -rf "$1/tmp" && mkdir "$1/tmp"
  set +e
  (
    ulimit -f 2097152 2>/dev/null
    cd "$1/tmp" && TMPDIR="$1/tmp" UBSAN_OPTIONS=print_stacktrace=0 ASAN_OPTIONS=symbolize=0 \
      timeout -k 5 "$limit" "$1/build/tests/zelk_tests" --gtest_color=no
  ) >"$2" 2>&1 </dev/null
  rc=$?
  set -e
  rm -rf "$1/tmp"
  if [ $rc -eq 0 ]; then
    echo "passed"
  elif [ $rc -eq 124 ] || [ $rc -eq 137 ]; then
    echo "time limit"
  elif grep -q -e "runtime error:" -e "ERROR: AddressSanitizer" -e "ERROR: LeakSanitizer" "$2"; then
    echo "sanitizer: $(grep -m1 -o -e 'runtime error: .*' -e 'AddressSanitizer: [a-z-]*' -e 'LeakSanitizer: [a-z ]*' "$2" | cut -c1-70)"
  elif grep -q '^\[  FAILED  \] [^ ]*\.[^ ]* (' "$2"; then
    echo "tests: $(grep '^\[  FAILED  \] [^ ]*\.[^ ]* (' "$2" | sed 's/^\[  FAILED  \] \([^ ]*\) .*/\1/' | head -3 | tr '\n' ' ')"
  else
    echo "crash (status $rc)"
  fi
}

# One worker: its own copy and build, then mutants claimed one at a time
# (a claim is a directory made under claims/, which only one worker can).
worker() {
  w=$work/w$1
  mkdir "$w"
  cp -R "$work/pristine" "$w/repo"
  [ -d "$root/../shared" ] && ln -s "$root/../shared" "$w/shared"
  # shellcheck disable=SC2086
  if ! cmake -S "$w/repo" -B "$w/build" $generator -DZELK_TESTS=ON -DCMAKE_BUILD_TYPE=Mutation \
         -DCMAKE_CXX_FLAGS_MUTATION=-O0 -DCMAKE_EXE_LINKER_FLAGS="$link" \
         -DCMAKE_PROJECT_INCLUDE="$work/mutation.cmake" \
         >"$w/setup.log" 2>&1 ||
     ! cmake --build "$w/build" -j "$2" --target zelk_tests >>"$w/setup.log" 2>&1; then
    echo "the unmutated copy does not build (see $w/setup.log)" >"$work/failed.$1"; : >"$work/failed"; return
  fi
  outcome=$(run_suite "$w" "$w/baseline.log")
  if [ "$outcome" != passed ]; then
    cp "$w/baseline.log" "$work/baseline.log"
    echo "the unmutated suite does not pass: $outcome" >"$work/failed.$1"; : >"$work/failed"; return
  fi
  cd "$w/repo"
  dirty=  # the file that holds the last mutant
  while IFS="$(printf '\t')" read -r id file line col from to; do
    [ -e "$work/failed" ] && return
    mkdir "$work/claims/$id" 2>/dev/null || continue
    [ -n "$dirty" ] && [ "$dirty" != "$file" ] && cp "$work/pristine/$dirty" "$dirty"
    dirty=$file
    if ! apply "$file" "$line" "$col" "$from" "$to"; then
      outcome="not applied"
    elif ! cmake --build "$w/build" -j 1 --target zelk_tests >"$w/build.log" 2>&1; then
      outcome="not built"
    else
      outcome=$(run_suite "$w" "$w/run.log")
    fi
    printf '%s\n' "$outcome" >"$work/results/$id"
  done <"$work/mutants"
}

mkdir "$work/claims" "$work/results"
per=$(( cores / jobs )); [ "$per" -ge 1 ] || per=1
k=1
pids=
while [ $k -le "$jobs" ]; do
  worker $k $per &
  pids="$pids $!"
  k=$((k + 1))
done
# A worker that cannot start stops the others; its reason is reported.
set +e
for p in $pids; do wait "$p"; done
set -e
if [ -e "$work/failed" ]; then
  cat "$work"/failed.* >&2
  [ -e "$work/baseline.log" ] && grep -m5 -e FAILED -e "runtime error" "$work/baseline.log" >&2
  exit 2
fi

# --- The report, in the order of the draw.
killed=0; survived=0; other=0
while IFS="$(printf '\t')" read -r id file line col from to; do
  outcome=$(cat "$work/results/$id" 2>/dev/null || echo "not run")
  case $outcome in
    passed) verdict=SURVIVED; survived=$((survived + 1)) ;;
    "not applied"|"not built"|"not run") verdict=skipped; other=$((other + 1)) ;;
    *) verdict=killed; killed=$((killed + 1)) ;;
  esac
  printf '%3d %-8s %s:%s  %s -> %s  (%s)\n' "$id" "$verdict" "$file" "$line" "$from" "$to" "$outcome"
done <"$work/mutants"
echo "mutation-pass: $runs mutants, $killed killed, $survived survived, $other not built (seed $seed, count $count)"
if [ $survived -gt 0 ]; then
  echo "survivors:"
  while IFS="$(printf '\t')" read -r id file line col from to; do
    [ "$(cat "$work/results/$id" 2>/dev/null)" = passed ] || continue
    printf '%3d %s:%s  %s -> %s\n      %s\n' "$id" "$file" "$line" "$from" "$to" \
      "$(sed -n "${line}p" "$work/pristine/$file" | sed 's/^[[:space:]]*//')"
  done <"$work/mutants"
fi
