#!/usr/bin/env bash
# Installs what is missing, builds colourlink with its tests and runs every test; then
# builds and runs the whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/: any report fails its test), runs each fuzz target for a bounded number of
# inputs (build-fuzz/, clang). A short soak of a server and three clients is one of the tests.
# First comes the Windows pass: the program and the unit and link tests of net/, settings/
# and app/ cross-built with mingw-w64 (build-windows/, with the libraries it needs built
# from Debian's sources) and the tests run under Wine.
# Then the ARM passes (build-arm64/, build-armhf/): the Debian package of the architecture,
# checked and unpacked, and the unit and window tests of net/, settings/, app/ and runner/
# cross-built and run under qemu-user.
# The tests create their own network namespaces and X servers, which needs root
# (or `sudo`); nothing they send leaves those namespaces.
# COLOURLINK_JOBS sets the parallelism (default: one job per CPU).
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/lib.sh"
root=$colourlink_root
build=${COLOURLINK_BUILD_DIR:-$root/build}
jobs=$colourlink_jobs

colourlink_require_root "the tests create"
# The Windows tools come with the rest, in one apt-get update (the script also adds the
# deb-src entry that the Windows libraries are built from).
windows=${COLOURLINK_WINDOWS_BUILD_DIR:-$root/build-windows}
COLOURLINK_EXTRA_PACKAGES="$(bash "$root/scripts/setup.sh" --test-tools --list)" \
  bash "$root/scripts/build-windows-deps.sh" "$windows/deps/prefix"
bash "$root/scripts/setup.sh" --test-tools

cmake -S "$root" -B "$windows/win" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
  -DCOLOURLINK_WINDOWS_DEPS="$windows/deps/prefix" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$windows/win" -j "$jobs"
# A Wine process now and then hangs in its teardown on a loaded machine, after its tests
# have run: a binary that fails is run once more, in a fresh prefix.
ctest --test-dir "$windows/win" --output-on-failure -j "$jobs" --repeat until-pass:2

# Each ARM pass: the tests that stand without starting the program, under emulation, then
# the package from the same build (its program is what the end-to-end tests run). Cases
# that cannot run under emulation end their names in NativeOnly, which gives them the label
# native_only (tests/CMakeLists.txt), and say why beside them.
arm_builds=()
for arch in arm64 armhf; do
  arm=${COLOURLINK_BUILD_DIR:-$root/build}-$arch
  # Optimised, without debug information: a fifth of the build's time.
  cmake -S "$root" -B "$arm/tests" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG" \
    -DCOLOURLINK_BUILD_BENCH=OFF
  cmake --build "$arm/tests" -j "$jobs"
  ctest --test-dir "$arm/tests" --output-on-failure -j "$jobs" -LE '^native_only$'
  # The package from the same build: its programs are the ones just tested, and nothing is
  # compiled twice.
  deb=$(COLOURLINK_PACKAGE_DIR="$arm/tests" bash "$root/scripts/package.sh" --arch "$arch" | tail -n 1)
  bash "$root/tests/install/cross_package_check.sh" "$root" "$deb" "$arch" "$arm/unpacked"
  arm_builds+=("-DCOLOURLINK_${arch^^}_BUILD=$arm")
done

# The plain build's end-to-end tests also run the Windows program and the ARM packages'
# programs beside the Linux one.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCOLOURLINK_WINDOWS_BUILD="$windows/win" \
  "${arm_builds[@]}"
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

asan=${COLOURLINK_ASAN_BUILD_DIR:-$root/build-asan}
colourlink_configure_asan "$asan"
cmake --build "$asan" -j "$jobs"
ctest --test-dir "$asan" --output-on-failure -j "$jobs"

fuzz=${COLOURLINK_FUZZ_BUILD_DIR:-$root/build-fuzz}
colourlink_configure_fuzz "$fuzz"
cmake --build "$fuzz" -j "$jobs"
ctest --test-dir "$fuzz" --output-on-failure -j "$jobs"
