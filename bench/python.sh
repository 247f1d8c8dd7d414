#!/bin/sh
# usage: sh bench/python.sh [-n RUNS]
# The Python module's rows (bench/python_bench.py): zelk.convert_many against
# the command line's collection run and against mido parsing the same 1,000
# files, and the cost of one zelk.convert call on the tiny example. Builds
# the release binary and the files with bench/run.sh -g, and the wheel into
# a fresh environment with python/make-venv.sh.
set -eu
cd "$(dirname "$0")/.."
runs=5
while getopts n: option; do
  case $option in
    n) runs=$OPTARG ;;
    *) echo "usage: sh bench/python.sh [-n RUNS]" >&2; exit 2 ;;
  esac
done
sh scripts/need-packages.sh python3-mido python3-dev python3-venv python3-build python3-setuptools \
  python3-wheel
sh bench/run.sh -g
build=build-release
venv=$(sh python/make-venv.sh "$build/python")
"$venv/bin/python" bench/python_bench.py --zelk "$build/zelk" --collection "$build/bench-data/collection/in" \
  --tiny examples/twinkle.mid --scratch "$build/python" -n "$runs"
