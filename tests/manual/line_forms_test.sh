#!/bin/sh
# usage: sh line_forms_test.sh ZELK SOURCE_DIR [GEN_MIDI [FILE...]]
# Every form of line that zelk writes is named in the manual. The corpus
# (../shared/corpus, where present), the small files of the fuzz seeds, the
# bundled example, songs made by GEN_MIDI (the generator of bench/, both
# formats, whole and cut short) and any FILE given are converted under every
# switch set that scripts/compare.sh uses (the trace only for files under
# 200 KB); line_forms.awk sorts every line of every score by its form, and
# each form must be one that the manual's "Every line form" names: the form
# of one of its examples (the tags of its list), or for a command or comment
# of a name of its own (${VOLUME:, @{OUTPUT:, ; VIBRATE RATE, a Roland GS
# parameter) that name written in the section. The examples of the list must
# each be a form too. Prints the forms met, each with its first example.
set -eu
zelk=$1
source=$2
gen=${3:-}
[ $# -ge 3 ] && shift 3 || shift $#
. "$source/tests/install/common.sh"
command -v groff > /dev/null || { echo "groff not found: no line form test"; exit 77; }
forms="$source/tests/manual/line_forms.awk"
tab=$(printf '\t')

# The inputs, under names of their own (a collection run names each score
# after its input).
in="$scratch/in"
mkdir -p "$in"
n=0
for file in "$source"/../shared/corpus/*.mid; do
  [ -f "$file" ] && cp "$file" "$in/corpus-${file##*/}"
done
[ -f "$in/corpus-${file##*/}" ] || echo "no corpus in ../shared/corpus: its files are not converted here"
for file in "$source"/fuzz/seeds/convert/* "$source"/examples/twinkle.mid "$@"; do
  n=$((n + 1))
  cp "$file" "$in/file-$n.mid"
done
if [ -n "$gen" ]; then
  for size in 3000 30000; do
    "$gen" -s "$size" -r "$size" "$in/gen-$size-1.mid" "$in/gen-$size-0.mid" > /dev/null
    for cut in 500 2000; do
      head -c "$cut" "$in/gen-$size-0.mid" > "$in/gen-$size-0-cut$cut.mid"
    done
  done
fi
find "$in" -name '*.mid' -size -200k > "$scratch/small"

# Every switch set, each in one collection run, with no limit to the score's
# size (a trace is 200 times a format 0 file). Files that fail keep the
# score written up to the fault, whose lines count too.
i=0
for switches in - -D -W -V "-D -W" -M0 -M1 -M2 '-$' "-D -W -V -M0" '-D -W -V -M1 -$'; do
  i=$((i + 1))
  mkdir -p "$scratch/out/$i"
  [ "$switches" = - ] && switches=
  case $switches in
    *'$'*) list=$scratch/small ;;
    *) find "$in" -name '*.mid' > "$scratch/all"; list=$scratch/all ;;
  esac
  # shellcheck disable=SC2086
  tr '\n' '\0' < "$list" | xargs -0 "$zelk" $switches --max-score 0 "-O$scratch/out/$i" --each > /dev/null 2>&1 || true
done
scores=$(find "$scratch/out" -name '*.zlk' | wc -l)
[ "$scores" -gt 0 ] || fail "no score was written"
find "$scratch/out" -name '*.zlk' -print0 | xargs -0 awk -f "$forms" | sort -t "$tab" -k1,1 -u > "$scratch/met"

# The manual's list: its section, set as one long line a paragraph, and the
# tags of its list, each set alone.
page="$source/zelk.1"
groff -t -man -Tascii -P-cbou -rLL=4000n -rHY=0 "$page" 2> /dev/null \
  | sed -n '/^   Every line form$/,/^   [^ ]/p' | sed '1d;$d' > "$scratch/section"
[ -s "$scratch/section" ] || fail "the manual has no section \"Every line form\""
{
  echo ".TH X 1"
  echo ".SH X"
  echo ".nf"
  sed -n '/^\.SS Every line form$/,/^\.S[HS] /p' "$page" | sed -n '/^\.TP$/{n;p;}'
} > "$scratch/tags.1"
groff -man -Tascii -P-cbou -rLL=4000n "$scratch/tags.1" | grep "^       " | grep -v "X(1)" > "$scratch/tags" || true
[ -s "$scratch/tags" ] || fail "the manual's \"Every line form\" lists no form"
awk -v tags=1 -f "$forms" "$scratch/tags" | sort -t "$tab" -k1,1 -u > "$scratch/named"
if grep "^UNCLASSIFIED$tab" "$scratch/named" > "$scratch/bad"; then
  fail "the manual shows examples of no known form: $(cut -f3 "$scratch/bad")"
fi

# named KEY: the manual names the form KEY.
named() {
  case $1 in
    '${'*|'@{'*|'; '*' ='|'; '*'('|'; RPN RESET'|'#'*) grep -Fq -- "$1" "$scratch/section" ;;
    'GS '*) grep -Eq -- "(^|[^A-Z0-9])${1#GS }([^A-Z0-9-]|$)" "$scratch/section" ;;
    'empty line') grep -q "An empty line" "$scratch/section" ;;
    'song text continued') grep -q "a line feed" "$scratch/section" ;;
    'cut short') grep -q "cut short" "$scratch/section" ;;
    *) cut -f1 "$scratch/named" | grep -Fxq -- "$1" ;;
  esac
}

missing=0
while IFS="$tab" read -r key where line; do
  if [ "$key" = UNCLASSIFIED ] || ! named "$key"; then
    echo "FAIL: a line form the manual does not name: $key, as in $where: $line" >&2
    missing=$((missing + 1))
  fi
done < "$scratch/met"
[ "$missing" -eq 0 ] || fail "$missing forms of line are not in the manual's \"Every line form\""

echo "line forms: $scores scores, $(wc -l < "$scratch/met") forms, each named in the manual:"
cut -f1 "$scratch/met" | tr '\n' '|' | sed 's/|$/\n/; s/|/ | /g'
