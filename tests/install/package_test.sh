#!/bin/sh
# usage: sh package_test.sh CPACK BUILD_DIR SOURCE_DIR [C_FLAGS]
# Builds the Debian packages of the build (zelk, the program; libzelk1, the
# shared library; libzelk-dev, the headers, the static library, the CMake
# package and zelk.pc), checks each one's contents and lintian's verdict,
# unpacks them into a scratch root and runs the program from there through
# PATH, installs them with dpkg, builds a C program against the installed
# files through pkg-config, and removes them again.
set -eu
cpack=$1
build=$2
source=$3
cflags=${4:-}  # a sanitizer build's flags, for a program that loads its library
. "$(dirname "$0")/common.sh"

command -v dpkg-deb > /dev/null || { echo "dpkg-deb not found: no package test"; exit 77; }

# The packages go into the scratch directory, not into the build tree.
"$cpack" -G DEB -B "$scratch/package" --config "$build/CPackConfig.cmake" > "$scratch/cpack.log" 2>&1 \
  || fail "cpack: $(cat "$scratch/cpack.log")"
one_package() {
  set -- "$scratch"/package/"$1"_*.deb
  [ $# -eq 1 ] && [ -f "$1" ] || fail "no single $1 in $(ls "$scratch/package")"
  echo "$1"
}
deb=$(one_package zelk)
library_deb=$(one_package libzelk1)
dev_deb=$(one_package libzelk-dev)
[ "$(ls "$scratch"/package/*.deb | wc -l)" -eq 3 ] || fail "other packages: $(ls "$scratch/package")"

for package in "$deb" "$library_deb" "$dev_deb"; do
  [ -n "$(dpkg-deb -f "$package" Version)" ] || fail "no version in $package"
  [ -n "$(dpkg-deb -f "$package" Maintainer)" ] || fail "no maintainer in $package"
  [ "$(dpkg-deb -f "$package" Architecture)" = "$(dpkg --print-architecture)" ] \
    || fail "architecture $(dpkg-deb -f "$package" Architecture) of $package"
done
version=$(dpkg-deb -f "$deb" Version)
[ "$(dpkg-deb -f "$deb" Package)" = zelk ] || fail "package name $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$library_deb" Package)" = libzelk1 ] || fail "package name $(dpkg-deb -f "$library_deb" Package)"
[ "$(dpkg-deb -f "$dev_deb" Package)" = libzelk-dev ] || fail "package name $(dpkg-deb -f "$dev_deb" Package)"
[ "$(dpkg-deb -f "$dev_deb" Depends)" = "libzelk1 (= $version)" ] || fail "libzelk-dev depends on $(dpkg-deb -f "$dev_deb" Depends)"

# What each package holds, and nothing of another's.
listing() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$'; }
listing "$deb" > "$scratch/zelk.list"
listing "$library_deb" > "$scratch/libzelk1.list"
listing "$dev_deb" > "$scratch/libzelk-dev.list"
grep -q '^/usr/lib/zelk/zelk$' "$scratch/zelk.list" || fail "zelk holds no /usr/lib/zelk/zelk"
! grep -q 'libzelk\|/include/' "$scratch/zelk.list" || fail "zelk holds library files: $(cat "$scratch/zelk.list")"
arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2> /dev/null || gcc -print-multiarch)
[ "$(grep -v '^/usr/share/doc/libzelk1/' "$scratch/libzelk1.list" | sort | tr '\n' ' ')" = \
  "/usr/lib/$arch/libzelk.so.1 /usr/lib/$arch/libzelk.so.$version " ] || fail "libzelk1 holds $(cat "$scratch/libzelk1.list")"
for file in /usr/include/zelk/zelk.h /usr/include/zelk/zelk_c.h /usr/include/zelk/zelk_version.h \
  "/usr/lib/$arch/libzelk.a" "/usr/lib/$arch/libzelk.so" "/usr/lib/$arch/pkgconfig/zelk.pc" \
  "/usr/lib/$arch/cmake/zelk/zelkConfig.cmake"; do
  grep -qx "$file" "$scratch/libzelk-dev.list" || fail "libzelk-dev holds no $file"
done
# The shared library's package tells dpkg its soname and has ldconfig run by
# its trigger, not by scripts of its own.
dpkg-deb -e "$library_deb" "$scratch/library-control"
grep -qx "libzelk 1 libzelk1 (>= $version)" "$scratch/library-control/shlibs" || fail "shlibs: $(cat "$scratch/library-control/shlibs")"
grep -qx "activate-noawait ldconfig" "$scratch/library-control/triggers" || fail "no ldconfig trigger"
[ ! -e "$scratch/library-control/postinst" ] && [ ! -e "$scratch/library-control/postrm" ] \
  || fail "libzelk1 has maintainer scripts"

root="$scratch/root"
for package in "$deb" "$library_deb" "$dev_deb"; do dpkg-deb -x "$package" "$root"; done
[ "$(readlink "$root/usr/bin/zelk")" = "../lib/zelk/zelk" ] || fail "usr/bin/zelk is not a link to ../lib/zelk/zelk"
cmp -s "$source/zelk.dat" "$root/usr/lib/zelk/zelk.dat" || fail "usr/lib/zelk/zelk.dat is not the catalog"
if [ -f "$root/usr/share/man/man1/zelk.1.gz" ]; then
  gzip -dc "$root/usr/share/man/man1/zelk.1.gz" | cmp -s "$source/zelk.1" - || fail "zelk.1.gz is not the manual"
else
  cmp -s "$source/zelk.1" "$root/usr/share/man/man1/zelk.1" || fail "no manual in usr/share/man/man1"
fi

# The static library: machine code only, no link-time optimiser's form and
# no object without code.
(mkdir -p "$scratch/members" && cd "$scratch/members" && ar x "$root/usr/lib/$arch/libzelk.a")
for member in "$scratch"/members/*.o; do
  ! readelf -S "$member" | grep -q '\.gnu\.lto_' || fail "$(basename "$member") holds link-time optimiser sections"
  readelf -S "$member" | grep -q ' \.text' || fail "$(basename "$member") holds no code"
done

# The licence and the history, as Debian keeps them: the copyright file in
# its machine-readable form, made from LICENSE, and the changelog of a native
# package, compressed.
for package in zelk libzelk1 libzelk-dev; do
  copyright="$root/usr/share/doc/$package/copyright"
  [ -f "$copyright" ] || fail "no usr/share/doc/$package/copyright"
  head -n 1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' \
    || fail "the copyright file is not in the machine-readable form"
  grep -q '^License: Expat$' "$copyright" || fail "the copyright file names no Expat (MIT) licence"
  sed -n 's/^ //p' "$copyright" | sed 's/^\.$//' > "$scratch/licence-text"
  sed -n '/^Permission is hereby granted/,$p' "$source/LICENSE" | cmp -s - "$scratch/licence-text" \
    || fail "the copyright file does not hold the text of LICENSE"
  gzip -dc "$root/usr/share/doc/$package/changelog.gz" | cmp -s "$source/packaging/changelog" - \
    || fail "usr/share/doc/$package/changelog.gz is not packaging/changelog"
done
[ "$(sed -n '1s/^zelk (\([^)]*\)).*/\1/p' "$source/packaging/changelog")" = "$version" ] \
  || fail "the changelog's latest version is not the package's"

# Debian's own checker finds nothing in the packages, not even a warning.
if command -v lintian > /dev/null; then
  lintian --fail-on error,warning --no-cfg "$deb" "$library_deb" "$dev_deb" > "$scratch/lintian.log" 2>&1 \
    || fail "lintian: $(cat "$scratch/lintian.log")"
  grep -v '^running with root privileges' "$scratch/lintian.log" || true
else
  echo "lintian not found: the packages are not checked by it"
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
dpkg_root -i "$deb" "$library_deb" "$dev_deb"
run_zelk "$scratch" "$admin/usr/bin" -X
expect_status 1
expect_file "$scratch/err" 'zelk: invalid switch: -X (zelk -? lists the switches)\n'

# A C program built against the installed packages through pkg-config (the
# .pc file finds its prefix from where it lies), run with the installed
# shared library; its score is the installed zelk's.
if command -v pkg-config > /dev/null && command -v cc > /dev/null; then
  cat > "$scratch/app.c" <<'C'
#include <stdio.h>
#include <zelk/zelk_c.h>
static int put(void* user, const char* bytes, size_t count) { return fwrite(bytes, 1, count, (FILE*)user) == count; }
int main(int argc, char** argv) {
  static uint8_t bytes[1 << 16];
  FILE* in = fopen(argv[1], "rb");
  size_t size = in != NULL ? fread(bytes, 1, sizeof bytes, in) : 0;
  zelk_options options;
  zelk_options_init(&options);
  zelk_result result;
  zelk_result_init(&result);
  int status = zelk_convert(bytes, size, &options, put, stdout, &result);
  zelk_result_free(&result);
  return argc == 2 && status == ZELK_OK && zelk_version_number() == ZELK_VERSION_NUMBER ? 0 : 1;
}
C
  pc="$admin/usr/lib/$arch/pkgconfig"
  [ "$(PKG_CONFIG_PATH="$pc" pkg-config --variable=catalog zelk)" -ef "$admin/usr/lib/zelk/zelk.dat" ] \
    || fail "pkg-config's catalog is $(PKG_CONFIG_PATH="$pc" pkg-config --variable=catalog zelk)"
  # shellcheck disable=SC2046
  # shellcheck disable=SC2086
  cc -std=c99 -Wall -Wextra -Werror $cflags -o "$scratch/app" "$scratch/app.c" $(PKG_CONFIG_PATH="$pc" pkg-config --cflags --libs zelk) \
    > "$scratch/cc.log" 2>&1 || fail "building the C program: $(cat "$scratch/cc.log")"
  write_song "$scratch/song.mid"
  LD_LIBRARY_PATH="$admin/usr/lib/$arch" "$scratch/app" "$scratch/song.mid" > "$scratch/app.zlk" || fail "the C program failed"
  run_zelk "$scratch" "$admin/usr/bin" song.mid -
  cmp -s "$scratch/out" "$scratch/app.zlk" || fail "the C program's score differs from the installed zelk's"
else
  echo "pkg-config or cc not found: no C program built against the packages"
fi

dpkg_root -r libzelk-dev libzelk1 zelk
[ ! -e "$admin/usr/bin/zelk" ] && [ ! -e "$admin/usr/lib/zelk" ] && [ ! -e "$admin/usr/include/zelk" ] \
  && [ -z "$(find "$admin/usr/lib" -name 'libzelk*')" ] || fail "dpkg -r left files behind"

echo "packages: ok"
