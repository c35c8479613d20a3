#!/usr/bin/env bash
# Sets up the machine and builds the benchmarks in their own folder: build-bench/, or
# $COLOURLINK_BENCH_DIR (build/ is never touched). Used by bench.sh and bench-scale.sh,
# which run them as root: they create network namespaces and virtual links.
#   bench-build.sh [TARGET...]
# COLOURLINK_JOBS sets the build's parallelism (default: one job per CPU).
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/lib.sh"
root=$colourlink_root
build=${COLOURLINK_BENCH_DIR:-$root/build-bench}

colourlink_require_root "the benchmarks create"
bash "$root/scripts/setup.sh" --test-tools
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCOLOURLINK_BUILD_BENCH=ON \
  -DCOLOURLINK_BUILD_TESTS=OFF
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" -j "$colourlink_jobs" "${targets[@]}"
