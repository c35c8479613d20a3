#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing colourlink need.
# Installs nothing when everything is already there; runs apt-get update only when
# something has to be installed.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  freeglut3-dev libgl-dev libglu1-mesa-dev libx11-dev libgl1-mesa-dri libglx-mesa0
  libtinyxml-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb libxtst-dev x11-utils xauth xdotool imagemagick
  iproute2 util-linux
  tshark
  clang libclang-rt-14-dev valgrind
)
if [ -n "${COLOURLINK_EXTRA_PACKAGES:-}" ]; then
  # shellcheck disable=SC2206
  packages+=(${COLOURLINK_EXTRA_PACKAGES})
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
