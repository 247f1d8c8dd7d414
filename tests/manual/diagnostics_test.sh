#!/bin/sh
# usage: sh diagnostics_test.sh ZELK SOURCE_DIR
# The diagnostics that the manual lists under DIAGNOSTICS (after
# `.\" diagnostics`, and the one it shows broken over two lines), each
# raised through the real program with the catalog the build put beside it:
# standard error must be exactly the line that the manual shows.
set -eu
zelk=$1
source=$2
. "$source/tests/install/common.sh"

page="$source/zelk.1"
bin=$(cd "$(dirname "$zelk")" && pwd)/$(basename "$zelk")

# raise LINE: runs, in a directory of its own, the command that gives LINE,
# and prints what it wrote on standard error; fails for a line it does not
# know. Prints nothing, and says why on standard error, where this machine
# cannot give the diagnostic.
raise() {
  dir=$(mktemp -d "$scratch/case-XXXXXX")
  cd "$dir"
  write_song song.mid
  case "$1" in
    *"invalid switch: -X"*) set -- -X ;;
    *"-M takes its value"*) set -- -M 3 song ;;
    *"too many file names: THREE"*) set -- ONE TWO THREE ;;
    *"input SONG.mid: No such file"*) set -- SONG ;;
    *"input BOSSA.mid"*) cp song.mid BOSSA && set -- BOSSA ;;
    *"input music.mid: Is a directory"*) mkdir music.mid && set -- music ;;
    *"output SONG.zlk: Permission denied"*)
      cp song.mid SONG.mid && : > SONG.zlk && chmod a-w SONG.zlk && set -- SONG
      if [ "$(id -u)" -eq 0 ]; then
        # Root may write any file: the program runs as nobody, where that
        # user can reach the program and this directory.
        chmod 755 "$scratch" "$dir"
        as_nobody="setpriv --reuid=65534 --regid=65534 --clear-groups"
        if ! command -v setpriv > /dev/null || ! $as_nobody test -x "$bin" -a -r SONG.mid 2> /dev/null; then
          echo "as root, without a user who can run $bin here: \"$1\" not checked" >&2
          cd "$scratch"
          return 0
        fi
        bin_run="$as_nobody $bin"
      fi ;;
    *"output song.mid: is the input"*) set -- song.mid song.mid ;;
    *"output other.mid: is a MIDI file"*) cp song.mid other.mid && set -- song.mid other.mid ;;
    *"write output /dev/full"*)
      if [ ! -w /dev/full ]; then
        echo "no /dev/full here: \"$1\" not checked" >&2
        cd "$scratch"
        return 0
      fi
      set -- -O/dev/full song.mid ;;
    *"notes.txt: not a Standard MIDI File"*) echo "some notes" > notes.txt && set -- notes.txt ;;
    *"SONG.mid: unexpected end of file"*) write_cut_song SONG.mid && set -- SONG ;;
    # Many files: the diagnostic, then the summary, which is left out.
    *"input music/pipe.mid: not a regular file"*) mkdir music && mkfifo music/pipe.mid && set -- music scores && many=1 ;;
    *"output a.zlk: is the score of a.kar; a.mid is not converted"*)
      cp song.mid a.mid && cp song.mid a.kar && set -- --each a.kar a.mid && many=1 ;;
    *"big.mid: score stopped at the limit of 1 MiB"*)
      # Twenty items of 40,000 ticks at one tick a quarter: 10,000 measure
      # comments each, about 4 MB of score.
      {
        printf 'MThd\000\000\000\006\000\001\000\001\000\001MTrk\000\000\000\150'
        i=0
        while [ "$i" -lt 20 ]; do printf '\202\270\100\300\005'; i=$((i + 1)); done
        printf '\000\377\057\000'
      } > big.mid
      set -- --max-score 1M big.mid ;;
    *"SONG.mid: undefined event"*)
      printf 'MThd\000\000\000\006\000\001\000\001\001\340MTrk\000\000\000\006\000\364\000\377\057\000' > SONG.mid
      set -- SONG ;;
    *"cannot read input /proc/self/mem"*)
      if [ ! -r /proc/self/mem ]; then
        echo "no /proc/self/mem here: \"$1\" not checked" >&2
        cd "$scratch"
        return 0
      fi
      set -- /proc/self/mem. mem.zlk ;;
    *"-j 0 (-j takes a number"*) set -- -j 0 song ;;
    *"in/scores: left out of the walk"*)
      # A notice before the files' own lines: the first line; a file that
      # fails makes the status 1.
      mkdir -p in/scores && printf 'text\n' > in/b.mid && set -- in in/scores && many=1 && first=1 ;;
    *"song.zlk:23:9: a velocity from 0 to 127 was expected"*)
      # The score of song.mid with a velocity made 200.
      "$bin" song.mid && sed 's/(100)/(200)/' song.zlk > bad.zlk && mv bad.zlk song.zlk
      set -- --to-midi song.zlk back.mid ;;
    *) fail "the manual lists a diagnostic this test cannot raise: $1" ;;
  esac
  status=0
  # shellcheck disable=SC2086
  (ulimit -t 10 && ${bin_run:-"$bin"} "$@" > out 2> err) || status=$?
  bin_run=
  [ "$status" -eq 1 ] || fail "exit status $status for: $*"
  if [ -n "${many:-}" ]; then
    grep -q '^zelk: [0-9,]* files\{0,1\}: ' err || fail "no summary after: $*"
    if [ -n "${first:-}" ]; then sed -n 1p err; else sed '$d' err; fi
  else
    cat err
  fi
  many=
  first=
  cd "$scratch"
}

lines=$(sed -n '/^\.\\" diagnostics$/,/^\.EE$/{/^\./d;s/\\-/-/g;p;}' "$page")
# The diagnostic shown over two lines, joined again.
broken=$(sed -n '/^zelk: cannot open input BOSSA.mid/{N;s/\n */ /;p;}' "$page")
[ -n "$lines" ] && [ -n "$broken" ] || fail "no diagnostics found in the manual"
count=0
printf '%s\n%s\n' "$lines" "$broken" > "$scratch/shown"
while IFS= read -r line; do
  got=$(raise "$line")
  [ -z "$got" ] && continue
  [ "$got" = "$line" ] || fail "the manual shows \"$line\", zelk says \"$got\""
  count=$((count + 1))
done < "$scratch/shown"
[ "$count" -ge 10 ] || fail "only $count diagnostics checked"
echo "manual diagnostics: $count ok"
