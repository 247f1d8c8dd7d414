#!/bin/sh
# usage: sh scripts/need-packages.sh PACKAGE...
# Installs the Debian packages that are not there yet. A package counts as
# there when the command (or header) it provides is found, so nothing of
# Debian's package tools is needed where everything is installed already;
# otherwise when dpkg knows it as installed. Does nothing (and needs no
# network) when all of them are there.
set -eu

# provided PACKAGE: true when what PACKAGE brings is on this machine.
provided() {
  case "$1" in
    libgtest-dev)
      for dir in /usr/include /usr/local/include; do
        [ -f "$dir/gtest/gtest.h" ] && return 0
      done ;;
    groff-base) command -v groff > /dev/null 2>&1 && return 0 ;;
    *) command -v "$1" > /dev/null 2>&1 && return 0 ;;
  esac
  command -v dpkg-query > /dev/null 2>&1 \
    && dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

missing=""
for package in "$@"; do
  provided "$package" || missing="$missing $package"
done
[ -z "$missing" ] && exit 0

if ! command -v apt-get > /dev/null 2>&1; then
  echo "need-packages: no apt-get here; install these first (or what they provide):$missing" >&2
  exit 1
fi
echo "installing:$missing"
if [ "$(id -u)" -eq 0 ]; then
  sudo=""
elif command -v sudo >/dev/null 2>&1; then
  sudo="sudo"
else
  echo "need-packages: not root; install these packages first:$missing" >&2
  exit 1
fi
# shellcheck disable=SC2086
$sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
