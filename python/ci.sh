#!/bin/sh
# usage: sh python/ci.sh [BUILD_DIR]
# The Python module in CI: the wheel built and installed into a fresh virtual
# environment (python/make-venv.sh), then its tests with pytest there, against
# the command line built beside it: the corpus and generated files under
# every switch set, the failures, buffers, threads, convert_many, convert_file,
# the Dask recipe on a LocalCluster and on a scheduler and two workers started
# as separate processes, and the examples of docs/python.md (run, and checked
# with mypy --strict).
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build-python}
sh scripts/need-packages.sh g++ cmake make pybind11-dev python3-dev python3-venv python3-build python3-setuptools \
  python3-wheel python3-pytest python3-numpy python3-dask python3-distributed python3-mido mypy
mkdir -p "$build"
build=$(cd "$build" && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
export CMAKE_BUILD_PARALLEL_LEVEL="$jobs"
cmake -S . -B "$build/program" -DCMAKE_BUILD_TYPE=Release -DZELK_TESTS=OFF > /dev/null
cmake --build "$build/program" --target zelk > /dev/null
venv=$(sh python/make-venv.sh "$build")
# Run from outside the tree, so that the installed zelk is the one imported.
cd "$build"
ZELK_BINARY="$build/program/zelk" "$venv/bin/python" -m pytest -p no:cacheprovider -q -o log_level=WARNING \
  "$root/python/tests"
