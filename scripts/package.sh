#!/usr/bin/env bash
# Builds the Debian package colourlink_<version>_<arch>.deb in build-package/ (or
# $COLOURLINK_PACKAGE_DIR), from a build without the tests, and prints its path. Installs
# what building it needs first (scripts/setup.sh --package-tools).
#   package.sh [--arch amd64|arm64|armhf]
# amd64 (the default) is built natively; arm64 and armhf are cross-built with Debian's
# cross compilers against the multiarch libraries (cmake/toolchain-<arch>.cmake), in
# build-package-<arch>/, their man pages written by the program run under qemu-user.
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/lib.sh"
root=$colourlink_root
jobs=$colourlink_jobs

arch=amd64
while [ $# -gt 0 ]; do
  case $1 in
    --arch)
      [ $# -ge 2 ] || { echo "package.sh: --arch needs amd64, arm64 or armhf" >&2; exit 2; }
      arch=$2
      shift 2
      ;;
    *)
      echo "usage: package.sh [--arch amd64|arm64|armhf]" >&2
      exit 2
      ;;
  esac
done

cross=()
case $arch in
  amd64)
    build=${COLOURLINK_PACKAGE_DIR:-$root/build-package}
    bash "$root/scripts/setup.sh" --package-tools
    ;;
  arm64 | armhf)
    build=${COLOURLINK_PACKAGE_DIR:-$root/build-package-$arch}
    bash "$root/scripts/setup.sh" --package-tools "--$arch"
    cross=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$arch.cmake")
    ;;
  *)
    echo "package.sh: no package for architecture '$arch' (amd64, arm64 or armhf)" >&2
    exit 2
    ;;
esac

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${cross[@]}" \
  -DCOLOURLINK_BUILD_TESTS=OFF -DCOLOURLINK_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"
# dpkg-shlibdeps reads the libraries and symbol files of the package's architecture.
(cd "$build" && DEB_HOST_ARCH=$arch cpack -G DEB >/dev/null)
ls "$build"/colourlink_*_"$arch".deb
