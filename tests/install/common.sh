# Shared by the install and package tests: a scratch directory, a small MIDI
# file, and checks of what the installed program prints.

# fail MESSAGE: ends the test.
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The scratch directory, removed when the test ends, whatever its outcome
# (kept, and its path printed, with ZELK_KEEP_SCRATCH set).
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelk-install-test-XXXXXX")
if [ -n "${ZELK_KEEP_SCRATCH:-}" ]; then
  trap 'echo "kept scratch directory $scratch" >&2' EXIT
else
  trap 'rm -rf "$scratch"' EXIT
fi
trap 'exit 1' HUP INT TERM

# Every file the programs run here write is bounded (64 MiB, in blocks of
# 1 KiB), so a fault that loops fails the test instead of filling the disk;
# CTest bounds the time.
ulimit -f 65536

cr=$(printf '\r')

# write_song FILE: a format 1 file, 480 ticks per quarter note, one track
# named "Song" that plays C4 and E4 for a quarter note each.
write_song() {
  printf 'MThd\000\000\000\006\000\001\000\001\001\340' > "$1"
  printf 'MTrk\000\000\000\036' >> "$1"
  printf '\000\377\003\004Song' >> "$1"
  printf '\000\220\074\144\203\140\200\074\100' >> "$1"
  printf '\000\220\100\144\203\140\200\100\100' >> "$1"
  printf '\000\377\057\000' >> "$1"
}

# write_cut_song FILE: a file that ends in the middle of its first event.
write_cut_song() {
  printf 'MThd\000\000\000\006\000\001\000\001\001\340MTrk\000\000\000\036\000\220' > "$1"
}

# run_zelk DIR BINDIR ARG...: runs zelk from DIR, found through a PATH that
# starts with BINDIR, in an environment of its own (HOME and TARNEHOME name
# an empty directory, so any catalog found comes from beside the program).
# Leaves the exit status in $status, standard output in $scratch/out and
# standard error in $scratch/err.
run_zelk() {
  dir=$1
  bindir=$2
  shift 2
  mkdir -p "$scratch/empty"
  status=0
  (cd "$dir" && ulimit -t 60 && env -i PATH="$bindir:/usr/bin:/bin" HOME="$scratch/empty" TARNEHOME="$scratch/empty" \
    zelk "$@" > "$scratch/out" 2> "$scratch/err") || status=$?
}

# expect_status N: the last run ended with exit status N.
expect_status() {
  [ "$status" -eq "$1" ] || fail "exit status $status, expected $1; standard error: $(cat "$scratch/err")"
}

# expect_file FILE TEXT: FILE holds exactly TEXT (printf escapes allowed).
expect_file() {
  # shellcheck disable=SC2059
  printf "$2" > "$scratch/expected"
  cmp -s "$scratch/expected" "$1" || fail "$1 is $(od -c "$1" | head -5), expected $(od -c "$scratch/expected" | head -5)"
}

# expect_line FILE LINE: FILE holds LINE, ended with CR LF, as a whole line.
expect_line() {
  grep -Fxq -- "$2$cr" "$1" || fail "no line '$2' (CR LF) in $1"
}

# check_installed BINDIR: the program found through BINDIR converts a file
# from another directory and takes its texts from its own catalog.
check_installed() {
  work="$scratch/work"
  mkdir -p "$work/music"
  write_song "$work/music/song.mid"
  write_cut_song "$work/cut.mid"

  run_zelk "$work" "$1" music/song
  expect_status 0
  [ -f "$work/song.zlk" ] || fail "no score song.zlk in the current directory"
  expect_line "$work/song.zlk" ";	Converted by ZELK"
  expect_line "$work/song.zlk" "#FORMAT		1"
  expect_line "$work/song.zlk" "#DIVISION	480"
  expect_line "$work/song.zlk" "#MUSIC-NAME	\"Song\""
  expect_line "$work/song.zlk" "1	o4c  (100)480,480"
  expect_line "$work/song.zlk" "1	o4e  (100)480,480"
  expect_line "$work/song.zlk" "1	@E"
  # Every line ends in CR LF.
  if tr -d '\r' < "$work/song.zlk" | cmp -s - "$work/song.zlk"; then fail "the score has no CR LF line ends"; fi
  [ "$(grep -c "$cr\$" "$work/song.zlk")" -eq "$(wc -l < "$work/song.zlk")" ] || fail "a line of the score ends without CR"

  # The texts come from the installed catalog, not the built-in fallback.
  run_zelk "$work" "$1" -X
  expect_status 1
  expect_file "$scratch/err" 'zelk: invalid switch: -X (zelk -? lists the switches)\n'

  run_zelk "$work" "$1" -V music/song out
  expect_status 0
  expect_file "$scratch/err" 'input:  music/song.mid\noutput: out.zlk\n'

  run_zelk "$work" "$1" cut
  expect_status 1
  expect_file "$scratch/err" 'zelk: cut.mid: unexpected end of file\n'

  run_zelk "$work" "$1" missing
  expect_status 1
  expect_file "$scratch/err" 'zelk: cannot open input missing.mid: No such file or directory\n'

  # A MIDI file named without an extension: the message says how to name it.
  cp "$work/music/song.mid" "$work/music/bare"
  run_zelk "$work" "$1" music/bare
  expect_status 1
  expect_file "$scratch/err" 'zelk: cannot open input music/bare.mid: No such file or directory (the file music/bare has no extension: name it music/bare. to convert it)\n'
  run_zelk "$work" "$1" -V music/bare.
  expect_status 0
  expect_file "$scratch/err" 'input:  music/bare\noutput: bare.zlk\n'

  run_zelk "$work" "$1" -M 3 music/song
  expect_status 1
  expect_file "$scratch/err" 'zelk: -M takes its value in the same argument: -M3\n'

  if [ -w /dev/full ]; then
    run_zelk "$work" "$1" -O/dev/full music/song
    expect_status 1
    expect_file "$scratch/err" 'zelk: cannot write output /dev/full: No space left on device\n'
  fi

  run_zelk "$work" "$1" '-?'
  expect_status 1
  head -n 2 "$scratch/out" > "$scratch/help"
  expect_file "$scratch/help" 'ZELK: -TARNE- MID File dump : V1.09A\nusage: zelk [switches] input[.mid] [output[.zlk]]\n'

  run_zelk "$work" "$1" --help
  expect_status 0
  head -n 2 "$scratch/out" | cmp -s "$scratch/help" - || fail "--help does not print the help"
  run_zelk "$work" "$1" -h
  expect_status 0
  head -n 2 "$scratch/out" | cmp -s "$scratch/help" - || fail "-h does not print the help"

  # The version of the project, as the package and the manual carry it.
  version=$(sed -n 's/^project(zelk VERSION \([^ )]*\).*/\1/p' "$source/CMakeLists.txt")
  run_zelk "$work" "$1" --version
  expect_status 0
  expect_file "$scratch/out" "zelk $version\\nZELK: -TARNE- MID File dump : V1.09A\\n"
}
