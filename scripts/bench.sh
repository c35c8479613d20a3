#!/usr/bin/env bash
# Builds colourlink and runs every benchmark, each binary inside a private network
# namespace of its own (scripts/netns-run.sh). Each prints its paths against the bare
# calls measured in the same run, with the ratio and the target. Needs root, like the
# tests (namespaces, virtual links, Xvfb). Extra arguments go to the Google Benchmark
# binaries, e.g. --benchmark_filter=Drain.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${COLOURLINK_BUILD_DIR:-$root/build}
jobs=${COLOURLINK_JOBS:-6}

bash "$root/scripts/setup.sh"
if [ "$(id -u)" -ne 0 ]; then
  echo "the benchmarks create network namespaces and virtual links: run this as root (sudo $0)" >&2
  exit 1
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCOLOURLINK_BUILD_BENCH=ON
cmake --build "$build" -j "$jobs"

# Mesa's software rasteriser without worker threads, as in the tests.
export LP_NUM_THREADS=0
status=0
run() {
  local name=$1
  shift
  echo
  echo "== $name"
  "$root/scripts/netns-run.sh" "$build/bench/$name" "$@" || status=1
}
run bench_socket --benchmark_color=false "$@"
run bench_frame --benchmark_color=false "$@"
run bench_startup
run bench_e2e
exit $status
