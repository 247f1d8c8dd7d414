#!/bin/sh
# usage: sh scripts/empty-environment-test.sh
# Runs the scripts that the README and continuous integration run again, as
# on a fresh Debian machine whose root has nothing in its environment but
# PATH, HOME and CI: no locale (so the C locale's ASCII), no TMPDIR, no
# terminal, no standard input. Run after .ci/run's own steps, it reuses their
# builds, so it costs little: the test command (its suite again), the
# README's example, and the page's tests with the browser test on two switch
# sets (--quick): the part that depends on the locale (a file name beyond
# ASCII handed to chromium).
set -eu
cd "$(dirname "$0")/.."
started=$(date +%s)
mkdir -p build

# empty COMMAND...: COMMAND in the empty environment.
empty() {
  echo "empty environment: $*"
  env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="${HOME:-/root}" CI=true "$@" < /dev/null
}

empty sh scripts/run-tests.sh build > build/empty-environment.log 2>&1 \
  || { cat build/empty-environment.log; exit 1; }
tail -n 3 build/empty-environment.log
empty sh examples/run-example.sh
empty sh web/ci.sh build-web-ci --quick
echo "empty-environment-test: $(($(date +%s) - started)) s"
