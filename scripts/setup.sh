#!/usr/bin/env bash
# Installs the Debian packages that building and running colourlink need, and nothing more
# unless asked:
#   --demo-tools     what scripts/demo.sh needs besides (Xvfb, X tools, namespaces)
#   --package-tools  what making the Debian package needs (dpkg-dev, help2man)
#   --test-tools     everything the tests and benchmarks need (includes both of the above)
#   --list           only print the packages chosen, on one line (for a caller that
#                    installs them together with its own)
# Installs nothing when everything is already there; runs apt-get update only when
# something has to be installed.
set -euo pipefail

runtime=(
  cmake g++ make pkg-config
  freeglut3-dev libgl-dev libglu1-mesa-dev libx11-dev libgl1-mesa-dri libglx-mesa0
  libtinyxml-dev
)
demo_tools=(xvfb x11-utils xauth xdotool imagemagick iproute2 util-linux)
package_tools=(dpkg-dev help2man)
test_tools=(
  "${demo_tools[@]}" "${package_tools[@]}"
  libgtest-dev libgmock-dev libbenchmark-dev liblo-dev
  libxtst-dev
  tshark
  clang libclang-rt-14-dev valgrind
  lintian desktop-file-utils systemd
  g++-mingw-w64-x86-64-posix wine wine64
)

packages=("${runtime[@]}")
list=""
for arg in "$@"; do
  case $arg in
    --list) list=1 ;;
    --demo-tools) packages+=("${demo_tools[@]}") ;;
    --package-tools) packages+=("${package_tools[@]}") ;;
    --test-tools) packages+=("${test_tools[@]}") ;;
    *)
      echo "usage: setup.sh [--demo-tools] [--package-tools] [--test-tools] [--list]" >&2
      exit 2
      ;;
  esac
done
if [ -n "${COLOURLINK_EXTRA_PACKAGES:-}" ]; then
  # shellcheck disable=SC2206
  packages+=(${COLOURLINK_EXTRA_PACKAGES})
fi
if [ -n "$list" ]; then
  echo "${packages[*]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
