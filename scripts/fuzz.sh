#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/) and runs each for SECONDS
# (default 600) on its seed corpus, in libFuzzer's fork mode with COLOURLINK_JOBS workers
# (default: every core); the receive target runs in a private network namespace. New
# inputs are kept in build-fuzz/found/; a crash leaves its input in the working directory
# and fails the script.
#   scripts/fuzz.sh [SECONDS]
# The sanitizers' report settings are built into the targets.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/lib.sh"
root=$colourlink_root
build=${COLOURLINK_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${1:-600}

colourlink_configure_fuzz "$build" >/dev/null
cmake --build "$build" -j "$colourlink_jobs" --target fuzz_settings fuzz_receive fuzz_status fuzz_keyed

corpus=$root/tests/fuzz/corpus
found=$build/found
mkdir -p "$found/settings" "$found/receive" "$found/status" "$found/keyed"
# Settings: inputs past loadFile's 1 MiB bound (the build writes a seed of that size), and
# the format's tokens.
"$build/tests/fuzz/fuzz_settings" -fork="$colourlink_jobs" -max_total_time="$seconds" -max_len=1049000 \
  -dict="$root/tests/fuzz/settings.dict" "$found/settings" "$corpus/settings" "$build/tests/fuzz/seeds/settings"
# Receive: a 2-byte size reaches every datagram size however short the input, so inputs
# stay small.
"$root/scripts/netns-run.sh" "$build/tests/fuzz/fuzz_receive" -fork="$colourlink_jobs" -max_total_time="$seconds" \
  -max_len=4096 "$found/receive" "$corpus/receive"
# Status reports: inputs past the report's 1 KB bound, and the report's members and tokens.
"$build/tests/fuzz/fuzz_status" -fork="$colourlink_jobs" -max_total_time="$seconds" -max_len=2048 \
  -dict="$root/tests/fuzz/status.dict" "$found/status" "$corpus/status"
# The keyed datagram rule: scripts of the room's datagrams, replays, flips and noise.
"$build/tests/fuzz/fuzz_keyed" -fork="$colourlink_jobs" -max_total_time="$seconds" -max_len=2048 \
  "$found/keyed" "$corpus/keyed"
