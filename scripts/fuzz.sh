#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/) and runs each for SECONDS
# (default 600) on its seed corpus, in libFuzzer's fork mode with COLOURLINK_JOBS workers
# (default: every core); the receive target runs in a private network namespace. New
# inputs are kept in build-fuzz/found/; a crash leaves its input in the working directory
# and fails the script.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${COLOURLINK_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-600}
jobs=${COLOURLINK_JOBS:-$(nproc)}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCOLOURLINK_BUILD_FUZZ=ON \
  -DCOLOURLINK_BUILD_TESTS=OFF -DCOLOURLINK_BUILD_BENCH=OFF -DCOLOURLINK_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_settings fuzz_receive

# Allocation stacks of 5 frames instead of 30: the settings target allocates on every
# read, and recording those stacks took a sixth of its time. Reports keep their full
# stacks; only where a block was allocated or freed is shorter.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:print_stacktrace=1:malloc_context_size=5
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
corpus=$root/tests/fuzz/corpus
found=$build/found
mkdir -p "$found/settings" "$found/receive"
# Settings: inputs past loadFile's 64 KiB bound, and the format's tokens.
"$build/tests/fuzz/fuzz_settings" -fork="$jobs" -max_total_time="$seconds" -max_len=66000 \
  -dict="$root/tests/fuzz/settings.dict" "$found/settings" "$corpus/settings"
# Receive: a 2-byte size reaches every datagram size however short the input, so inputs
# stay small.
"$root/scripts/netns-run.sh" "$build/tests/fuzz/fuzz_receive" -fork="$jobs" -max_total_time="$seconds" \
  -max_len=4096 "$found/receive" "$corpus/receive"
