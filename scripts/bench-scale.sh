#!/usr/bin/env bash
# Builds colourlink in build-bench/ (as scripts/bench.sh does) and runs the scale
# benchmark: one server and N clients at a 60 Hz cap, each on a test host of its own,
# colourlink with and without --frame-lock against the bare GLUT pair and the OSC pair at
# the same cap, inside a private network namespace. Heavy:
# at N = 100 it runs some two hundred processes and several X servers for a minute or two.
#
#   sudo bash scripts/bench-scale.sh                 # N = 1 10 50 100, 400 moves each
#   sudo bash scripts/bench-scale.sh --moves=100 10  # arguments go to bench_scale
#   sudo bash scripts/bench-scale.sh --input --per-screen=5 100
#                                    # records sent on input; clients on CPUs of their own
#
# The run ends with its goals as rows of the table bench/README.md keeps.
# Exit status: 1 when a goal was missed or a link did not come up.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/lib.sh"
root=$colourlink_root
build=${COLOURLINK_BENCH_DIR:-$root/build-bench}
bash "$root/scripts/bench-build.sh" bench_scale colourlink bare_pair osc_pair

export LP_NUM_THREADS=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
"$root/scripts/netns-run.sh" "$build/bench/bench_scale" --program=colourlink="$build/app/colourlink" \
  --program=bare_pair="$build/bench/bare_pair" --program=osc_pair="$build/bench/osc_pair" "$@" | tee "$log" ||
  status=1
echo
echo "== Results, $(date -u +%F), $(getconf _NPROCESSORS_ONLN) cores"
echo
bash "$root/bench/results_table.sh" "$log"
exit $status
