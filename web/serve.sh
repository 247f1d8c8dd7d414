#!/bin/sh
# usage: sh web/serve.sh [PORT]
# Builds the page where anything is missing (web/build.sh) and serves it on
# http://127.0.0.1:PORT/ (default 8000) with Python's http.server, reachable
# from this machine only. The page loads nothing but its own files.
set -eu
cd "$(dirname "$0")/.."
port=${1:-8000}
sh scripts/need-packages.sh python3
sh web/build.sh build-web
echo "zelk page: http://127.0.0.1:$port/  (Ctrl-C stops the server)"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory build-web/site
