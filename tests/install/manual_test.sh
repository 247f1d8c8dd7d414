#!/bin/sh
# usage: sh manual_test.sh SOURCE_DIR
# The manual formats without a warning, and it, the help text of the catalog
# and the README list the same switches.
set -eu
source=$1
page="$source/zelk.1"

command -v groff > /dev/null || { echo "groff not found: no manual test"; exit 77; }

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# (zelk.3, the library's manual, too.)
for manual in "$page" "$source/zelk.3"; do
  warnings=$(groff -t -man -ww -z "$manual" 2>&1) || fail "groff failed on $manual: $warnings"
  [ -z "$warnings" ] || fail "groff warnings in $manual: $warnings"
  if command -v man > /dev/null; then
    warnings=$(MANWIDTH=80 man -l "$manual" 2>&1 > /dev/null) || fail "man -l $manual failed: $warnings"
    [ -z "$warnings" ] || fail "man -l warnings in $manual: $warnings"
  fi
done


# The switch characters each document lists, sorted, one a line:
# the help ("  -D ..."), the manual's OPTIONS entries (".B \-D" after .TP) and
# the README's usage table ("| `-D` |").
help=$(sed -n '/^MSG_ZELK_C_PRINTHELP\(_MANY\)\{0,1\}$/,/^\*--\*/p' "$source/zelk.dat")
options=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page")
help_switches=$(printf '%s\n' "$help" | sed -n 's/^  -\([^-]\).*/\1/p' | sort)
manual_switches=$(printf '%s\n' "$options" | sed -n '/^\.TP/{n;s/^\.BI\{0,1\} \\-\([^\\]\).*/\1/p;}' | sort)
readme_switches=$(sed -n 's/^| `-\([^-]\)[^`]*` |.*/\1/p' "$source/README.md" | sort)
# The long switches, in each of them.
for long in --help --version --; do
  printf '%s\n' "$help" | grep -q -- "^  $long " || fail "the help does not list $long"
  printf '%s\n' "$options" | grep -q "^\.B $(echo "$long" | sed 's/-/\\\\-/g')\$" || fail "the manual's OPTIONS do not list $long"
  grep -q "^| \`$long\` |" "$source/README.md" || fail "the README's switch table does not list $long"
done

# The long switches of many files, which take values.
for long in --each --jobs --max-score; do
  printf '%s\n' "$help" | grep -q -- "$long" || fail "the help does not list $long"
  printf '%s\n' "$options" | grep -q "$(echo "$long" | sed 's/-/\\\\-/g')" || fail "the manual's OPTIONS do not list $long"
  grep -q "^| \`$long" "$source/README.md" || fail "the README's switch table does not list $long"
done

[ -n "$help_switches" ] || fail "no switches found in the help text"
[ "$help_switches" = "$manual_switches" ] || fail "help lists $(echo $help_switches), the manual $(echo $manual_switches)"
[ "$help_switches" = "$readme_switches" ] || fail "help lists $(echo $help_switches), the README $(echo $readme_switches)"

# One version: the project's, in the manual's title line and as the newest
# entry of the changelog.
version=$(sed -n 's/^project(zelk VERSION \([^ )]*\).*/\1/p' "$source/CMakeLists.txt")
[ -n "$version" ] || fail "no project version in CMakeLists.txt"
grep -q "^\.TH ZELK 1 \"[^\"]*\" \"zelk $version\"" "$page" || fail "the manual's title line does not name zelk $version"
grep -q "^\.TH ZELK 3 \"[^\"]*\" \"zelk $version\"" "$source/zelk.3" || fail "zelk.3's title line does not name zelk $version"
[ "$(sed -n '1s/^zelk (\([^)]*\)).*/\1/p' "$source/packaging/changelog")" = "$version" ] \
  || fail "the newest changelog entry is not version $version"

echo "manual: ok"
