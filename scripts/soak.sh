#!/usr/bin/env bash
# Long run of the soak test: one server and three clients on test hosts of their own for
# SECONDS (default 600), checking that resident memory stays flat, that every client keeps
# following the server, and that a listener on a fifth host loses no record.
#   scripts/soak.sh [SECONDS]
# Uses the build in $COLOURLINK_BUILD_DIR (default build/), building the test if needed.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/lib.sh"
root=$colourlink_root
build=${COLOURLINK_BUILD_DIR:-$root/build}
seconds=${1:-600}
if [ ! -d "$build" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j "$colourlink_jobs" --target colourlink_soak_test colourlink
COLOURLINK_SOAK_SECONDS=$seconds LP_NUM_THREADS=0 \
  "$root/scripts/netns-run.sh" "$build/tests/reliability/colourlink_soak_test" \
  --program=colourlink="$build/app/colourlink"
