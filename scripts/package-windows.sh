#!/usr/bin/env bash
# Makes the Windows release, dist/colourlink-windows-x86_64.zip: colourlink.exe and
# colourlink-monitor.exe (64-bit, statically linked: no DLL beside them), the two
# configuration files under data/configuration/, README.txt on how to start it and
# start-at-login.cmd, the text files with Windows line ends.
# Installs what it needs (mingw-w64, Debian's source packages of freeglut and TinyXML;
# root or sudo) and builds in build-windows/.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/lib.sh"
root=$colourlink_root
out=${COLOURLINK_WINDOWS_BUILD_DIR:-$root/build-windows}
jobs=$colourlink_jobs

bash "$root/scripts/build-windows-deps.sh" "$out/deps/prefix"
cmake -S "$root" -B "$out/release" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
  -DCOLOURLINK_WINDOWS_DEPS="$out/deps/prefix" -DCMAKE_BUILD_TYPE=Release \
  -DCOLOURLINK_BUILD_TESTS=OFF -DCOLOURLINK_BUILD_BENCH=OFF >/dev/null
cmake --build "$out/release" -j "$jobs" --target colourlink_windows_zip
mkdir -p "$root/dist"
cp "$out/release/colourlink-windows-x86_64.zip" "$root/dist/"
echo "Windows release: $root/dist/colourlink-windows-x86_64.zip"
