#!/bin/sh
# usage: sh install_test.sh CMAKE BUILD_DIR SOURCE_DIR
# Installs the build into a scratch prefix and runs the installed zelk
# through PATH from another directory.
set -eu
cmake=$1
build=$2
source=$3
. "$(dirname "$0")/common.sh"

prefix="$scratch/prefix"
"$cmake" --install "$build" --prefix "$prefix" > "$scratch/install.log" || fail "cmake --install: $(cat "$scratch/install.log")"

# The layout: the program and its catalog in lib/zelk, a relative link in
# bin, the manual in share/man/man1.
[ -x "$prefix/lib/zelk/zelk" ] || fail "no program lib/zelk/zelk"
[ "$(readlink "$prefix/bin/zelk")" = "../lib/zelk/zelk" ] || fail "bin/zelk is not a link to ../lib/zelk/zelk"
cmp -s "$source/zelk.dat" "$prefix/lib/zelk/zelk.dat" || fail "lib/zelk/zelk.dat is not the catalog"
cmp -s "$source/zelk.1" "$prefix/share/man/man1/zelk.1" || fail "share/man/man1/zelk.1 is not the manual"
[ -s "$prefix/share/doc/zelk/copyright" ] || fail "no share/doc/zelk/copyright"
cmp -s "$source/packaging/changelog" "$prefix/share/doc/zelk/changelog" || fail "share/doc/zelk/changelog is not packaging/changelog"

check_installed "$prefix/bin"

# The manual's example score is what the program writes for that file (the
# manual shows tabs as spaces, and "-" as "\-").
shown=$(sed -n '/^A one-track file named$/,/^\.EE$/p' "$source/zelk.1" | sed -n '/^\.EX$/,/^\.EE$/{/^\.E[XE]$/d;s/\\-/-/g;p;}')
written=$(tr -d '\r' < "$scratch/work/song.zlk" | expand)
[ -n "$shown" ] || fail "no example score found in the manual"
if [ "$shown" != "$written" ]; then
  echo "$shown" > "$scratch/shown"
  echo "$written" > "$scratch/written"
  fail "the manual's example score is not the program's: $(diff "$scratch/shown" "$scratch/written" || true)"
fi

# A link to the link, as a user's own bin directory might hold, leads to the
# same catalog.
mkdir -p "$scratch/mybin"
ln -s "$prefix/bin/zelk" "$scratch/mybin/zelk"
run_zelk "$scratch" "$scratch/mybin" -X
expect_status 1
expect_file "$scratch/err" 'zelk: invalid switch: -X (zelk -? lists the switches)\n'

# The installed tree still works after it has been moved.
mv "$prefix" "$scratch/moved"
run_zelk "$scratch" "$scratch/moved/bin" -X
expect_status 1
expect_file "$scratch/err" 'zelk: invalid switch: -X (zelk -? lists the switches)\n'

echo "install: ok"
