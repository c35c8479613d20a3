#!/usr/bin/env bash
# Installs what is missing, builds colourlink and runs one server and two clients on this
# machine, each in its own working directory, inside a private network namespace so that
# nothing they send leaves the machine.
#
# With a display: three titled windows open side by side ("colourlink server" on the
# left); move the pointer over the server's window and the two clients follow. Ctrl-C
# ends all three.
# Without one (or with COLOURLINK_DEMO_HEADLESS=1): the three windows open side by side on
# one Xvfb screen, the pointer is moved along a short path over the server's window, and
# a screenshot of the screen is written to a PNG file whose path is printed.
# Every instance reports its status; colourlink-monitor shows them in its table and on its
# web page, of which the headless run also writes a screenshot taken by Chromium.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/lib.sh"
root=$colourlink_root
build=${COLOURLINK_BUILD_DIR:-$root/build}

bash "$root/scripts/setup.sh" --demo-tools
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target colourlink colourlink-monitor -j "$colourlink_jobs"

exec bash "$root/scripts/netns-run.sh" bash "$root/scripts/demo-run.sh" "$build/app/colourlink" "$root/data/configuration" \
  "$build/tools/colourlink-monitor"
