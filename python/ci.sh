#!/bin/sh
# usage: sh python/ci.sh [BUILD_DIR]
# The Python module in CI: the wheel built and installed into a fresh virtual
# environment (python/make-venv.sh), then its tests with pytest there, against
# the command line built beside it: the corpus and generated files under
# every switch set, the failures, buffers, threads, convert_many, convert_file,
# the Dask recipe on a LocalCluster and on a scheduler and two workers started
# as separate processes, and the examples of docs/python.md (run, and checked
# with mypy --strict); the same wheel in every other CPython from 3.8; the
# compiled part under ThreadSanitizer, and under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build-python}
sh scripts/need-packages.sh g++ cmake make python3-dev python3-venv python3-build python3-setuptools \
  python3-wheel python3-pytest python3-exceptiongroup python3-numpy python3-dask python3-distributed python3-mido mypy
mkdir -p "$build"
build=$(cd "$build" && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
export CMAKE_BUILD_PARALLEL_LEVEL="$jobs"
# The command line to compare with: the test command's build (build/, which
# .ci/run makes first) when it is there, else one of its own.
program="$root/build/zelk"
if [ ! -x "$program" ]; then
  cmake -S . -B "$build/program" -DCMAKE_BUILD_TYPE=Release -DZELK_TESTS=OFF > /dev/null
  cmake --build "$build/program" --target zelk > /dev/null
  program="$build/program/zelk"
fi
venv=$(sh python/make-venv.sh "$build")
# Run from outside the tree, so that the installed zelk is the one imported.
cd "$build"
ZELK_BINARY="$program" "$venv/bin/python" -m pytest -p no:cacheprovider -q -o log_level=WARNING \
  "$root/python/tests"

# The same wheel (cp38-abi3: the stable ABI) in a fresh virtual environment
# of every other CPython from 3.8 on that the machine has (pyenv's, or
# PYTHONS="path ..."), installed offline, and the module's tests there (not
# Dask's, nor the docs', which stay on Debian's Python above). pytest is
# Debian's, whose pure-Python packages are lent to each of them; numpy is
# not, so its buffers are tested above only.
pure="$build/pure-python"
rm -rf "$pure"
mkdir -p "$pure"
for package in pytest _pytest pluggy iniconfig packaging py py.py tomli exceptiongroup attr mido; do
  [ -e "/usr/lib/python3/dist-packages/$package" ] && ln -s "/usr/lib/python3/dist-packages/$package" "$pure/$package"
done
pythons=${PYTHONS:-$(ls -d /root/.pyenv/versions/3.*/bin/python3 2>/dev/null | sort -V || true)}
tested=""
for python in $pythons; do
  version=$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2] if sys.version_info >= (3, 8) else "")' \
    2>/dev/null) || continue
  [ -n "$version" ] || continue
  other="$build/venv-$version"
  "$python" -m venv --clear "$other"
  "$other/bin/python" -m pip install --quiet --no-index --disable-pip-version-check "$build"/dist/zelk-*.whl
  PYTHONPATH="$pure" ZELK_BINARY="$program" "$other/bin/python" -m pytest -p no:cacheprovider -p no:warnings -q \
    -o log_level=WARNING "$root/python/tests" --ignore="$root/python/tests/test_dask.py" \
    --ignore="$root/python/tests/test_docs.py" --ignore="$root/python/tests/test_dataset.py"
  tested="$tested $version"
done
echo "python/ci.sh: the wheel $(basename "$build"/dist/zelk-*.whl) passed on Debian's Python and on:${tested:- no other}"

# sanitized_package DIR -DZELK_TSAN=ON|-DZELK_SANITIZE=ON: the compiled part
# built with a sanitizer in DIR, and the package in DIR/package (its Python
# files, the catalog and that module alone: a module an older build left, of
# another name, would be imported in its place).
sanitized_package() {
  dir=$1
  shift
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELK_PYTHON=ON "$@" -DZELK_TESTS=OFF \
    -DPython3_EXECUTABLE=/usr/bin/python3 -DZELK_PYTHON_OUTPUT_DIR="$dir/module" > /dev/null
  rm -f "$dir"/module/_zelk*
  cmake --build "$dir" --target zelk_python > /dev/null
  rm -rf "$dir/package"
  mkdir -p "$dir/package/zelk"
  cp "$root"/python/zelk/*.py "$root/zelk.dat" "$dir"/module/_zelk*.so "$dir/package/zelk/"
}

# The module's threads (convert_many, and Python threads calling convert at
# once) under ThreadSanitizer: the compiled part built with it, beside the
# package's Python files, the sanitizer's runtime preloaded into Debian's
# interpreter (which is not built with it: what it sees are the module's and
# the library's own accesses). The thread-count test is left out: the
# sanitizer has a thread of its own.
tsan="$build/tsan"
sanitized_package "$tsan" -DZELK_TSAN=ON
rm -f "$tsan"/report.*
cd "$build"
status=0
TSAN_OPTIONS="halt_on_error=1 exitcode=66 report_signal_unsafe=0 log_path=$tsan/report" \
  PYTHONPATH="$tsan/package" LD_PRELOAD="$(g++ -print-file-name=libtsan.so)" ZELK_BINARY="$program" \
  /usr/bin/python3 -m pytest -p no:cacheprovider -q "$root/python/tests/test_convert_many.py" \
  "$root/python/tests/test_convert.py" -k "(thread or many or order or items or buffer) and not leaving and not close_stops" || status=$?
if [ "$status" -ne 0 ]; then
  cat "$tsan"/report.* 2>/dev/null | head -60 >&2 || true
  echo "python/ci.sh: the threaded tests failed under ThreadSanitizer (status $status)" >&2
  exit 1
fi

# The compiled part under AddressSanitizer and UndefinedBehaviorSanitizer, the
# same way: every call of the module (convert, convert_many, info, decode,
# to_midi, the failures, the buffers) and the corpus through them. Leaks are
# not looked for (the interpreter keeps what it has at its exit), nor is the
# out-of-memory test run (it limits the address space, which the sanitizer's
# shadow memory needs).
asan="$build/asan"
sanitized_package "$asan" -DZELK_SANITIZE=ON
cd "$build"
ASAN_OPTIONS="detect_leaks=0 abort_on_error=1" UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1" \
  PYTHONPATH="$asan/package" LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libubsan.so)" \
  ZELK_BINARY="$program" /usr/bin/python3 -m pytest -p no:cacheprovider -q "$root/python/tests/test_api.py" \
  "$root/python/tests/test_convert.py" "$root/python/tests/test_convert_many.py" "$root/python/tests/test_to_midi.py" \
  -k "not out_of_memory" || {
  echo "python/ci.sh: the module's tests failed under AddressSanitizer and UndefinedBehaviorSanitizer" >&2
  exit 1
}
