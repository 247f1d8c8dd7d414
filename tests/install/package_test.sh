#!/bin/sh
# usage: sh package_test.sh CPACK BUILD_DIR SOURCE_DIR
# Builds the Debian package of the build, unpacks it into a scratch root and
# runs the program from there through PATH.
set -eu
cpack=$1
build=$2
source=$3
. "$(dirname "$0")/common.sh"

command -v dpkg-deb > /dev/null || { echo "dpkg-deb not found: no package test"; exit 77; }

# The package goes into the scratch directory, not into the build tree.
"$cpack" -G DEB -B "$scratch/package" --config "$build/CPackConfig.cmake" > "$scratch/cpack.log" 2>&1 \
  || fail "cpack: $(cat "$scratch/cpack.log")"
set -- "$scratch"/package/zelk_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "no single zelk_*.deb in $(ls "$scratch/package")"
deb=$1

[ "$(dpkg-deb -f "$deb" Package)" = zelk ] || fail "package name $(dpkg-deb -f "$deb" Package)"
[ -n "$(dpkg-deb -f "$deb" Version)" ] || fail "no version"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no maintainer"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture $(dpkg-deb -f "$deb" Architecture)"

root="$scratch/root"
dpkg-deb -x "$deb" "$root"
[ "$(readlink "$root/usr/bin/zelk")" = "../lib/zelk/zelk" ] || fail "usr/bin/zelk is not a link to ../lib/zelk/zelk"
cmp -s "$source/zelk.dat" "$root/usr/lib/zelk/zelk.dat" || fail "usr/lib/zelk/zelk.dat is not the catalog"
if [ -f "$root/usr/share/man/man1/zelk.1.gz" ]; then
  gzip -dc "$root/usr/share/man/man1/zelk.1.gz" | cmp -s "$source/zelk.1" - || fail "zelk.1.gz is not the manual"
else
  cmp -s "$source/zelk.1" "$root/usr/share/man/man1/zelk.1" || fail "no manual in usr/share/man/man1"
fi

# The library: its header, the static library and its CMake package.
[ -f "$root/usr/include/zelk/zelk.h" ] || fail "no usr/include/zelk/zelk.h"
[ -n "$(find "$root/usr/lib" -name libzelk.a)" ] || fail "no libzelk.a under usr/lib"
[ -n "$(find "$root/usr/lib" -path '*/cmake/zelk/zelkConfig.cmake')" ] || fail "no cmake/zelk/zelkConfig.cmake under usr/lib"

# The licence and the history, as Debian keeps them: the copyright file in
# its machine-readable form, made from LICENSE, and the changelog of a native
# package, compressed.
copyright="$root/usr/share/doc/zelk/copyright"
[ -f "$copyright" ] || fail "no usr/share/doc/zelk/copyright"
head -n 1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' \
  || fail "the copyright file is not in the machine-readable form"
grep -q '^License: Expat$' "$copyright" || fail "the copyright file names no Expat (MIT) licence"
sed -n 's/^ //p' "$copyright" | sed 's/^\.$//' > "$scratch/licence-text"
sed -n '/^Permission is hereby granted/,$p' "$source/LICENSE" | cmp -s - "$scratch/licence-text" \
  || fail "the copyright file does not hold the text of LICENSE"
gzip -dc "$root/usr/share/doc/zelk/changelog.gz" | cmp -s "$source/packaging/changelog" - \
  || fail "usr/share/doc/zelk/changelog.gz is not packaging/changelog"
[ "$(sed -n '1s/^zelk (\([^)]*\)).*/\1/p' "$source/packaging/changelog")" = "$(dpkg-deb -f "$deb" Version)" ] \
  || fail "the changelog's latest version is not the package's"

# Debian's own checker finds no error in the package (its warnings are
# printed for the log).
if command -v lintian > /dev/null; then
  lintian --fail-on error --no-cfg "$deb" > "$scratch/lintian.log" 2>&1 || fail "lintian: $(cat "$scratch/lintian.log")"
  grep -v '^running with root privileges' "$scratch/lintian.log" || true
else
  echo "lintian not found: the package is not checked by it"
fi

check_installed "$root/usr/bin"

# dpkg itself accepts the package: it installs into a root of its own (its
# dependencies are not there, hence --force-depends), runs, and is removed
# without a trace.
admin="$scratch/dpkg-root"
mkdir -p "$admin/var/lib/dpkg/info" "$admin/var/lib/dpkg/updates"
: > "$admin/var/lib/dpkg/status"
dpkg_root() {
  dpkg --root="$admin" --log="$scratch/dpkg-actions.log" --force-depends --force-not-root --force-script-chrootless "$@" \
    > "$scratch/dpkg.log" 2>&1 || fail "dpkg $*: $(cat "$scratch/dpkg.log")"
}
dpkg_root -i "$deb"
run_zelk "$scratch" "$admin/usr/bin" -X
expect_status 1
expect_file "$scratch/err" 'zelk: invalid switch: -X (zelk -? lists the switches)\n'
dpkg_root -r zelk
[ ! -e "$admin/usr/bin/zelk" ] && [ ! -e "$admin/usr/lib/zelk" ] || fail "dpkg -r left files behind"

echo "package: ok"
