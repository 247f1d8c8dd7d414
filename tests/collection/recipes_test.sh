#!/bin/sh
# usage: sh recipes_test.sh BUILD_DIR SOURCE_DIR
# Runs the recipes of docs/collections.md ("Converting a collection"), taken
# from there as they are written, on a folder of MIDI files (named .mid,
# .midi, .kar and .rmi, in upper, lower and mixed case), other files and one
# damaged MIDI file among them: every MIDI file gets the score that zelk
# writes for it alone, no other file is converted, the damaged one is named
# on standard error, the recipe ends with a non-zero status, and a second run
# leaves the inputs and the scores as the first left them.
set -eu
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
. "$source/tests/install/common.sh"

corpus="$source/../shared/corpus"

# recipe NAME: the commands of the code block of docs/collections.md marked NAME.
recipe() {
  awk -v name="$1" '
    $0 == "<!-- recipe: " name " -->" { found = 1; next }
    found == 1 && /^```/ { found = 2; next }
    found == 2 && /^```/ { exit }
    found == 2 { print }' "$source/docs/collections.md"
}

# The inputs: corpus files (or, without the corpus, the bundled example and
# a small song), some in a folder with a space in its name, some with names
# that hold dots, spaces or a leading dash, under every extension a MIDI file
# goes by (a .rmi file holds it in a RIFF container); a text and a file
# without extension, which no recipe takes; and one corpus file cut short.
inputs="$scratch/inputs"
mkdir -p "$inputs/sub dir/deeper"
if [ -d "$corpus" ] && ls "$corpus"/*.mid > /dev/null 2>&1; then
  i=0
  for file in "$corpus"/*.mid; do
    i=$((i + 1))
    case $((i % 3)) in
      0) cp "$file" "$inputs/" ;;
      1) cp "$file" "$inputs/sub dir/" ;;
      2) cp "$file" "$inputs/sub dir/deeper/" ;;
    esac
  done
  first=$(ls "$corpus"/*.mid | head -n 1)
else
  echo "no MIDI corpus at $corpus: the recipes run on the bundled example and a small song"
  cp "$source/examples/twinkle.mid" "$inputs/"
  cp "$source/examples/twinkle.mid" "$inputs/sub dir/deeper/"
  first="$source/examples/twinkle.mid"
fi
cp "$first" "$inputs/two words.mid"
cp "$first" "$inputs/-dash.v2.mid"
write_song "$inputs/sub dir/song.mid"
cp "$first" "$inputs/upper.MID"
cp "$first" "$inputs/long.midi"
cp "$first" "$inputs/sub dir/Mixed.Midi"
cp "$first" "$inputs/karaoke.kar"
cp "$first" "$inputs/sub dir/deeper/KARAOKE.KAR"
# le32 N: N as four bytes, least significant first.
le32() {
  printf "\\$(printf %03o $(($1 & 255)))\\$(printf %03o $(($1 >> 8 & 255)))"
  printf "\\$(printf %03o $(($1 >> 16 & 255)))\\$(printf %03o $(($1 >> 24 & 255)))"
}
size=$(wc -c < "$first")
{ printf RIFF; le32 $((size + 12)); printf RMIDdata; le32 "$size"; cat "$first"; } > "$inputs/riff.rmi"
cp "$inputs/riff.rmi" "$inputs/sub dir/RIFF.RMI"
echo "not a MIDI file" > "$inputs/notes.txt"
cp "$first" "$inputs/sub dir/no-extension"
head -c 100 "$first" > "$inputs/damaged.mid"

# midi_files: the MIDI files below the current directory, by their
# extensions, sorted.
midi_files() {
  find . -type f \( -iname '*.mid' -o -iname '*.midi' -o -iname '*.kar' -o -iname '*.rmi' \) | sort
}

# The score of each input converted alone, file to file.
reference="$scratch/reference"
(cd "$inputs" && midi_files) > "$scratch/all"
[ "$(wc -l < "$scratch/all")" -ge 13 ] || fail "not every kind of name among the inputs: $(cat "$scratch/all")"
(cd "$inputs" && find . -type f | sort) > "$scratch/input-files"
while IFS= read -r file; do
  mkdir -p "$reference/${file%/*}"
  status=0
  "$build/zelk" "$inputs/$file" "$reference/${file%.*}.zlk" 2> /dev/null || status=$?
  case "$file" in
    ./damaged.mid) [ "$status" -eq 1 ] || fail "the damaged file converted with status $status" ;;
    *) [ "$status" -eq 0 ] || fail "$file: status $status" ;;
  esac
done < "$scratch/all"
sed -n 's|^\./\([^/]*\)$|./\1|p' "$scratch/all" > "$scratch/top"

# run NAME DIR [VAR=VALUE...]: runs recipe NAME in DIR with zelk on PATH, in
# bounded time (file sizes are bounded for the whole test by common.sh);
# leaves its status in $status and its standard error in $scratch/err.
run() {
  name=$1
  dir=$2
  shift 2
  commands=$(recipe "$name")
  [ -n "$commands" ] || fail "no recipe $name in docs/collections.md"
  status=0
  (cd "$dir" && env PATH="$bin:$PATH" "$@" timeout 120 sh -c "$commands") \
    > "$scratch/out" 2> "$scratch/err" < /dev/null || status=$?
}

# check NAME LIST SCORES SUFFIX: after recipe NAME, every file of LIST has
# under SCORES the score of the reference, and the damaged file was named.
check() {
  while IFS= read -r file; do
    score="$3/${file%.*}$4"
    [ -f "$score" ] || fail "$1: no score $score: $(tr "\r" "\n" < "$scratch/err" | grep -v "^#" | head -20)"
    cmp -s "$reference/${file%.*}.zlk" "$score" || fail "$1: $score is not the score of $file"
  done < "$2"
  grep -q "damaged\.mid: unexpected end of file" "$scratch/err" \
    || fail "$1: the damaged file is not named: $(cat "$scratch/err")"
}

# Each recipe twice on a fresh copy of the inputs: the same status, the same
# scores, the inputs as they were.
bin="$build"
for name in parallel parallel-tree xargs sshlogin; do
  case "$name" in
    parallel*|sshlogin)
      if ! command -v parallel > /dev/null; then
        echo "GNU parallel not found: recipe $name not run"
        continue
      fi ;;
  esac
  work="$scratch/work-$name"
  mkdir -p "$work"
  cp -R "$inputs" "$work/music"
  for round in 1 2; do
    run "$name" "$work" HOSTS=:
    case "$name" in
      parallel) list=$scratch/top scores=$work/scores want=1 ;;
      parallel-tree) list=$scratch/all scores=$work/scores want=1 ;;
      xargs) list=$scratch/all scores=$work/scores want=123 ;;
      sshlogin) list=$scratch/top scores=$work/music want=1 ;;
    esac
    check "$name" "$list" "$scores" .zlk
    # No other file converted: one score for each MIDI file.
    count=$(find "$scores" -type f -name '*.zlk' | wc -l)
    [ "$count" -eq "$(wc -l < "$list")" ] || fail "$name, run $round: $count scores for $(wc -l < "$list") MIDI files"
    [ "$status" -eq "$want" ] || fail "$name, run $round: status $status, expected $want: $(cat "$scratch/err")"
    # The scores beside the inputs (the ssh recipe's) aside, the same files
    # as before, each as it was; and nothing but the MIDI files converted.
    (cd "$work/music" && find . -type f ! -name '*.zlk' | sort) | cmp -s - "$scratch/input-files" \
      || fail "$name, run $round: the inputs are not the same files"
    while IFS= read -r file; do
      cmp -s "$inputs/$file" "$work/music/$file" || fail "$name, run $round: $file changed"
    done < "$scratch/input-files"

  done
  echo "recipe $name: ok"
done

# The job array, as three slices on this machine: each file is converted by
# exactly one slice, and only the slice with the damaged file fails.
mkdir -p "$scratch/logbin"
cat > "$scratch/logbin/zelk" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$1" >> "\$ZELK_LOG"
exec "$build/zelk" "\$@"
SCRIPT
chmod +x "$scratch/logbin/zelk"
bin="$scratch/logbin"
work="$scratch/work-slice"
mkdir -p "$work"
cp -R "$inputs" "$work/music"
: > "$scratch/converted"
failed=0
for k in 1 2 3; do
  : > "$scratch/slice-$k"
  run slice "$work" K=$k N=3 ZELK_LOG="$scratch/slice-$k"
  [ -s "$scratch/slice-$k" ] || fail "slice $k of 3 converted nothing"
  cat "$scratch/slice-$k" >> "$scratch/converted"
  case "$status" in
    0) ;;
    123) failed=$((failed + 1)); grep -qx "./damaged.mid" "$scratch/slice-$k" || fail "slice $k failed without the damaged file" ;;
    *) fail "slice $k: status $status: $(cat "$scratch/err")" ;;
  esac
done
[ "$failed" -eq 1 ] || fail "$failed slices failed, expected 1"
sort "$scratch/converted" | cmp -s - "$scratch/all" || fail "the slices did not convert each file once: $(sort "$scratch/converted" | uniq -c)"
while IFS= read -r file; do
  cmp -s "$reference/${file%.*}.zlk" "$work/scores/${file%.*}.zlk" || fail "slice: no right score for $file"
done < "$scratch/all"
echo "recipe slice: ok"
