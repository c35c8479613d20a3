#!/usr/bin/env bash
# Sets up the machine and builds the benchmarks in their own folder: build-bench/, or
# $COLOURLINK_BENCH_DIR (build/ is never touched). Used by bench.sh and bench-scale.sh,
# which run them as root: they create network namespaces and virtual links.
#   bench-build.sh [TARGET...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${COLOURLINK_BENCH_DIR:-$root/build-bench}
jobs=${COLOURLINK_JOBS:-6}

bash "$root/scripts/setup.sh" --test-tools
if [ "$(id -u)" -ne 0 ]; then
  echo "the benchmarks create network namespaces and virtual links: run them as root (sudo)" >&2
  exit 1
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCOLOURLINK_BUILD_BENCH=ON \
  -DCOLOURLINK_BUILD_TESTS=OFF
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" -j "$jobs" "${targets[@]}"
