#!/bin/sh
# usage: sh python/make-venv.sh DIR
# Builds the wheel of the Python module into DIR/dist (with Debian's
# python3-build, offline) and installs it into a fresh virtual environment,
# DIR/venv, that also sees Debian's own Python packages (pytest, numpy, dask).
set -eu
cd "$(dirname "$0")/.."
mkdir -p "$1"
dir=$(cd "$1" && pwd)
python=/usr/bin/python3
# setuptools builds in python/build/; a build of another tree state must not be reused.
rm -rf python/build python/zelk.egg-info "$dir/dist"
"$python" -m build --wheel --no-isolation --outdir "$dir/dist" python > "$dir/wheel.log" 2>&1 || {
  tail -40 "$dir/wheel.log" >&2
  exit 1
}
rm -rf python/build python/zelk.egg-info
"$python" -m venv --clear --system-site-packages "$dir/venv"
"$dir/venv/bin/pip" install --quiet --no-index "$dir"/dist/zelk-*.whl
echo "$dir/venv"
