#!/usr/bin/env bash
# Builds colourlink in a build folder of its own (build-bench/, or $COLOURLINK_BENCH_DIR;
# build/ is never touched) and runs every benchmark, each binary inside a private network
# namespace of its own (scripts/netns-run.sh). Each prints its paths against the bare
# calls measured in the same run: the ratio with its 95% interval and the verdict against
# the target, "held", "missed" or "inconclusive" (the interval straddles the target after
# the last round). Needs root, like the tests (namespaces, virtual links, Xvfb).
# Extra arguments go to the Google Benchmark binaries, e.g. --benchmark_filter=Drain.
# The run ends with the goals of every binary as one table, the one bench/README.md keeps.
#
# Exit status: 1 when a target was missed or a benchmark failed; 0 otherwise. Inconclusive
# targets do not fail the run.
# COLOURLINK_JOBS sets the build's parallelism (default: one job per CPU).
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/lib.sh"
root=$colourlink_root
build=${COLOURLINK_BENCH_DIR:-$root/build-bench}
bash "$root/scripts/bench-build.sh"

# The programs the window benchmarks start, from this build.
programs=(--program=colourlink="$build/app/colourlink" --program=bare_pair="$build/bench/bare_pair"
  --program=osc_pair="$build/bench/osc_pair" --program=bare_glut_window="$build/bench/bare_glut_window")

# Mesa's software rasteriser without worker threads, as in the tests.
export LP_NUM_THREADS=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
run() {
  local name=$1
  shift
  echo
  echo "== $name"
  "$root/scripts/netns-run.sh" "$build/bench/$name" "$@" | tee -a "$log" || status=1
}
run bench_socket --benchmark_color=false "$@"
run bench_key --benchmark_color=false "$@"
run bench_frame --benchmark_color=false "$@"
run bench_startup "${programs[@]}"
run bench_e2e "${programs[@]}"
run bench_congestion "${programs[@]}"
run bench_backup "${programs[@]}"

echo
echo "== Results, $(date -u +%F), $(getconf _NPROCESSORS_ONLN) cores"
echo
bash "$root/bench/results_table.sh" "$log"
exit $status
