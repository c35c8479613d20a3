#!/usr/bin/env bash
# Installs what is missing, builds colourlink with its tests and runs every test.
# The tests create their own network namespaces and X servers, which needs root
# (or `sudo`); nothing they send leaves those namespaces.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${COLOURLINK_BUILD_DIR:-$root/build}
jobs=$(nproc)

bash "$root/scripts/setup.sh"
if [ "$(id -u)" -ne 0 ]; then
  echo "the tests create network namespaces and virtual links: run this as root (sudo $0)" >&2
  exit 1
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
