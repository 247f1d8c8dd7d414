#!/bin/sh
# usage: sh package_test.sh CPACK BUILD_DIR SOURCE_DIR [C_FLAGS]
# Builds the Debian packages of the build (zelk, the program; libzelk1, the
# shared library; libzelk-dev, the headers, the static library, the CMake
# package, zelk.pc, zelk(3) and the example), without a warning from cpack,
# checks each one's contents, the library's symbols file, what is stripped,
# the hardening of what they hold, and lintian's verdict (lintian -I: not
# even an informational tag, but those overridden with their reasons),
# unpacks them into a scratch root and runs the program from there through
# PATH, installs them with dpkg, builds C programs against the installed
# files through pkg-config (the shared library and, with --static, the
# static one) and the installed example as it stands, and removes them
# again.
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
! grep -qi 'warning' "$scratch/cpack.log" || fail "cpack warns: $(cat "$scratch/cpack.log")"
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
  "/usr/lib/$arch/pkgconfig/zelk-shared.pc" "/usr/lib/$arch/cmake/zelk/zelkConfig.cmake" \
  /usr/share/man/man3/zelk.3.gz /usr/share/doc/libzelk-dev/examples/convert.c; do
  grep -qx "$file" "$scratch/libzelk-dev.list" || fail "libzelk-dev holds no $file"
done
# The shared library's package tells dpkg its soname and has ldconfig run by
# its trigger, not by scripts of its own.
dpkg-deb -e "$library_deb" "$scratch/library-control"
grep -qx "libzelk 1 libzelk1 (>= $version)" "$scratch/library-control/shlibs" || fail "shlibs: $(cat "$scratch/library-control/shlibs")"
grep -qx "activate-noawait ldconfig" "$scratch/library-control/triggers" || fail "no ldconfig trigger"
[ ! -e "$scratch/library-control/postinst" ] && [ ! -e "$scratch/library-control/postrm" ] \
  || fail "libzelk1 has maintainer scripts"
# It has a symbols file, made from packaging/libzelk1.symbols: both list
# exactly the names the library exports, each in the version node ZELK_1.
[ -f "$scratch/library-control/symbols" ] || fail "libzelk1 has no symbols file"
head -n 1 "$scratch/library-control/symbols" | grep -qx 'libzelk.so.1 libzelk1 #MINVER#' \
  || fail "the symbols file begins $(head -n 1 "$scratch/library-control/symbols")"
if command -v dpkg-gensymbols > /dev/null; then
  dpkg-deb -x "$library_deb" "$scratch/library-files"
  for symbols in "$scratch/library-control/symbols" "$source/packaging/libzelk1.symbols"; do
    (cd "$scratch" && dpkg-gensymbols -plibzelk1 -v"$version" -c4 -q -I"$symbols" -O"$scratch/symbols.out" \
      -e"$scratch"/library-files/usr/lib/*/libzelk.so.1.*) > "$scratch/gensymbols.log" 2>&1 \
      || fail "dpkg-gensymbols on $symbols: $(cat "$scratch/gensymbols.log")"
  done
fi

root="$scratch/root"
for package in "$deb" "$library_deb" "$dev_deb"; do dpkg-deb -x "$package" "$root"; done
[ "$(readlink "$root/usr/bin/zelk")" = "../lib/zelk/zelk" ] || fail "usr/bin/zelk is not a link to ../lib/zelk/zelk"
cmp -s "$source/zelk.dat" "$root/usr/lib/zelk/zelk.dat" || fail "usr/lib/zelk/zelk.dat is not the catalog"
if [ -f "$root/usr/share/man/man1/zelk.1.gz" ]; then
  gzip -dc "$root/usr/share/man/man1/zelk.1.gz" | cmp -s "$source/zelk.1" - || fail "zelk.1.gz is not the manual"
else
  cmp -s "$source/zelk.1" "$root/usr/share/man/man1/zelk.1" || fail "no manual in usr/share/man/man1"
fi

# The static library: machine code only, no link-time optimiser's form, no
# debug information and no object without code.
(mkdir -p "$scratch/members" && cd "$scratch/members" && ar x "$root/usr/lib/$arch/libzelk.a")
for member in "$scratch"/members/*.o; do
  ! readelf -S "$member" | grep -q '\.gnu\.lto_' || fail "$(basename "$member") holds link-time optimiser sections"
  readelf -S "$member" | grep -q ' \.text' || fail "$(basename "$member") holds no code"
  ! readelf -S "$member" | grep -q '\.debug_\|\.comment' || fail "$(basename "$member") holds debug information"
done
# Every exported name of the shared library is in the node ZELK_1.
readelf --dyn-syms -W "$root/usr/lib/$arch/libzelk.so.1" \
  | awk '$5 == "GLOBAL" && $7 != "UND" && $8 != "ZELK_1" { print $8 }' > "$scratch/exported"
[ -s "$scratch/exported" ] && ! grep -qv '@@ZELK_1$' "$scratch/exported" \
  || fail "names of libzelk.so.1 outside the node ZELK_1: $(grep -v '@@ZELK_1$' "$scratch/exported")"

# Hardened as Debian builds its packages (dpkg-buildflags): the library with
# the stack protector, the checked functions of _FORTIFY_SOURCE, read-only
# relocations bound at load; the program a position-independent executable,
# its relocations read-only and bound at load too. (hardening-check cannot
# see the stack protector in a static program, which has no dynamic symbol
# table: its objects are built with it, as the build's program shows.)
hardened=no
grep -q '^ZELK_DPKG_BUILDFLAGS:FILEPATH=/' "$build/CMakeCache.txt" && hardened=yes
if [ $hardened = yes ]; then
  library="$root/usr/lib/$arch/libzelk.so.1"
  readelf -d "$library" | grep -q 'FLAGS.*BIND_NOW\|FLAGS_1.*NOW' || fail "libzelk.so.1 is not bound at load (BIND_NOW)"
  readelf -lW "$library" | grep -q GNU_RELRO || fail "libzelk.so.1 has no read-only relocations"
  readelf --dyn-syms -W "$library" | grep -q ' __stack_chk_fail' || fail "libzelk.so.1 has no stack protector"
  readelf --dyn-syms -W "$library" | grep -q '__[a-z]*_chk' || fail "libzelk.so.1 calls no checked functions (_FORTIFY_SOURCE)"
  program="$root/usr/lib/zelk/zelk"
  [ "$(readelf -h "$program" | awk '/Type:/ { print $2 }')" = DYN ] || fail "the program is not position-independent"
  readelf -lW "$program" | grep -q GNU_RELRO || fail "the program has no read-only relocations"
  readelf -d "$program" | grep -q 'FLAGS.*BIND_NOW\|FLAGS_1.*NOW' || fail "the program is not bound at load (BIND_NOW)"
  nm "$build/zelk" 2> /dev/null | grep -q ' __stack_chk_fail' || fail "the program is built without the stack protector"
  if command -v hardening-check > /dev/null; then
    # (Control flow protection is not among Debian 12's flags.)
    hardening-check --nocfprotection "$library" > "$scratch/hardening.log" 2>&1 \
      || fail "hardening-check: $(cat "$scratch/hardening.log")"
  fi
else
  echo "the build was configured without dpkg-buildflags: its hardening is not checked"
fi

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

# Debian's own checker finds nothing in the packages, not even a tag of
# information (lintian -I); what it would report on purpose is overridden,
# each override with its reason (cmake/install.cmake), and each override is
# used. (A build without Debian's flags, such as the sanitizers', is only
# held to no error and no warning: lintian tells what hardening it lacks.)
if command -v lintian > /dev/null; then
  fail_on=error,warning
  [ $hardened = yes ] && fail_on=error,warning,info
  lintian -I --fail-on $fail_on --no-cfg "$deb" "$library_deb" "$dev_deb" > "$scratch/lintian.log" 2>&1 \
    || fail "lintian: $(cat "$scratch/lintian.log")"
  if [ $hardened = yes ]; then
    ! grep -v '^running with root privileges' "$scratch/lintian.log" || fail "lintian -I: $(cat "$scratch/lintian.log")"
  else
    grep -v '^running with root privileges' "$scratch/lintian.log" || true
  fi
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
  # The package's zelk.pc names /usr; pkg-config reads this root through
  # its prefix. No path it prints has anything to resolve.
  pkgconfig() { PKG_CONFIG_PATH="$pc" pkg-config --define-variable=prefix="$admin/usr" "$@"; }
  [ "$(pkgconfig --variable=catalog zelk)" -ef "$admin/usr/lib/zelk/zelk.dat" ] \
    || fail "pkg-config's catalog is $(pkgconfig --variable=catalog zelk)"
  grep -qx 'prefix=/usr' "$pc/zelk.pc" || fail "zelk.pc: $(cat "$pc/zelk.pc")"
  for how in "" --static; do
    # shellcheck disable=SC2086
    flags=$(pkgconfig $how --cflags --libs zelk)
    case "$flags" in *..*|*//*) fail "pkg-config $how --cflags --libs zelk: $flags" ;; esac
  done
  # shellcheck disable=SC2046
  # shellcheck disable=SC2086
  cc -std=c99 -Wall -Wextra -Werror $cflags -o "$scratch/app" "$scratch/app.c" $(pkgconfig --cflags --libs zelk) \
    > "$scratch/cc.log" 2>&1 || fail "building the C program: $(cat "$scratch/cc.log")"
  write_song "$scratch/song.mid"
  LD_LIBRARY_PATH="$admin/usr/lib/$arch" "$scratch/app" "$scratch/song.mid" > "$scratch/app.zlk" || fail "the C program failed"
  run_zelk "$scratch" "$admin/usr/bin" song.mid -
  cmp -s "$scratch/out" "$scratch/app.zlk" || fail "the C program's score differs from the installed zelk's"
  readelf -d "$scratch/app" | grep -q 'NEEDED.*libzelk\.so\.1' || fail "the C program does not use libzelk.so.1"
  # pkg-config --static: the static library, and no need of the shared one.
  # shellcheck disable=SC2046
  # shellcheck disable=SC2086
  cc -std=c99 -Wall -Wextra -Werror $cflags -o "$scratch/app-static" "$scratch/app.c" \
    $(pkgconfig --static --cflags --libs zelk) > "$scratch/cc.log" 2>&1 \
    || fail "building the C program with pkg-config --static: $(cat "$scratch/cc.log")"
  ! readelf -d "$scratch/app-static" | grep -q 'NEEDED.*libzelk' || fail "pkg-config --static links libzelk.so.1"
  "$scratch/app-static" "$scratch/song.mid" > "$scratch/app.zlk" || fail "the static C program failed"
  cmp -s "$scratch/out" "$scratch/app.zlk" || fail "the static C program's score differs from the installed zelk's"
  # The installed example, built as its first lines say, converts as the
  # program does; docs/library.md shows the same file.
  example="$admin/usr/share/doc/libzelk-dev/examples/convert.c"
  build_line=$(sed -n 's/^ \*   \(cc .*\)$/\1/p' "$example")
  [ "$build_line" = 'cc -std=c99 -o convert convert.c $(pkg-config --cflags --libs zelk)' ] \
    || fail "the example says to build it with: $build_line"
  # shellcheck disable=SC2046
  # shellcheck disable=SC2086
  (cd "$scratch" && cc -std=c99 -Wall -Wextra -Werror -pedantic $cflags -o convert "$example" \
    $(pkgconfig --cflags --libs zelk)) > "$scratch/cc.log" 2>&1 || fail "building the example: $(cat "$scratch/cc.log")"
  write_cut_song "$scratch/cut.mid"
  for song in song cut; do
    status=0
    (cd "$scratch" && LD_LIBRARY_PATH="$admin/usr/lib/$arch" ./convert $song.mid > example.zlk 2> example.err) || status=$?
    run_zelk "$scratch" "$admin/usr/bin" $song.mid -
    [ "$status" -eq "$([ $song = song ] && echo 0 || echo 1)" ] || fail "the example on $song.mid: exit status $status"
    cmp -s "$scratch/out" "$scratch/example.zlk" || fail "the example's score of $song.mid differs from zelk's"
    cmp -s "$scratch/err" "$scratch/example.err" || fail "the example's diagnostic of $song.mid: $(cat "$scratch/example.err")"
  done
  sed -n '/^<!-- the file examples\/library\/convert.c -->$/,/^```$/p' "$source/docs/library.md" | sed '1,2d;$d' \
    | cmp -s - "$source/examples/library/convert.c" || fail "docs/library.md does not show examples/library/convert.c"
else
  echo "pkg-config or cc not found: no C program built against the packages"
fi

dpkg_root -r libzelk-dev libzelk1 zelk
[ ! -e "$admin/usr/bin/zelk" ] && [ ! -e "$admin/usr/lib/zelk" ] && [ ! -e "$admin/usr/include/zelk" ] \
  && [ -z "$(find "$admin/usr/lib" -name 'libzelk*')" ] || fail "dpkg -r left files behind"

echo "packages: ok"
