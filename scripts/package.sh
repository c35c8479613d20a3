#!/usr/bin/env bash
# Builds the Debian package colourlink_<version>_amd64.deb in build-package/ (or
# $COLOURLINK_PACKAGE_DIR), from a build without the tests, and prints its path. Installs
# what building it needs first (scripts/setup.sh --package-tools).
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/lib.sh"
root=$colourlink_root
build=${COLOURLINK_PACKAGE_DIR:-$root/build-package}
jobs=$colourlink_jobs

bash "$root/scripts/setup.sh" --package-tools
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCOLOURLINK_BUILD_TESTS=OFF -DCOLOURLINK_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/colourlink_*_amd64.deb
