#!/usr/bin/env bash
# Installs the Debian packages that building and running colourlink need, and nothing more
# unless asked:
#   --demo-tools     what scripts/demo.sh needs besides (Xvfb, X tools, namespaces)
#   --package-tools  what making the Debian package needs (dpkg-dev, help2man)
#   --arm64, --armhf what cross-building and packaging for that ARM architecture needs
#                    (the cross compiler, the libraries of the architecture beside the
#                    native ones, qemu-user; adds the architecture to dpkg)
#   --test-tools     everything the tests and benchmarks need (includes all of the above)
#   --list           only print the packages chosen, on one line (for a caller that
#                    installs them together with its own)
# Installs nothing when everything is already there; runs apt-get update only when
# something has to be installed.
set -euo pipefail

runtime=(
  cmake g++ make pkg-config
  freeglut3-dev libgl-dev libglu1-mesa-dev libx11-dev libgl1-mesa-dri libglx-mesa0
  libtinyxml-dev
  nlohmann-json3-dev libcpp-httplib-dev libmicrohttpd-dev
  x11-utils
  libxss-dev libxext-dev libxi-dev
  libsodium-dev
  libsystemd-dev
)
demo_tools=(xvfb x11-utils xauth xdotool imagemagick iproute2 util-linux chromium)
package_tools=(dpkg-dev help2man)
# cross_tools ARCH: building and packaging for ARCH; cross_test_tools ARCH: its tests too.
cross_tools() {
  echo "crossbuild-essential-$1 qemu-user-static freeglut3-dev:$1 libgl-dev:$1 libglu1-mesa-dev:$1" \
    "libx11-dev:$1 libtinyxml-dev:$1 libcpp-httplib-dev:$1 libmicrohttpd-dev:$1 libxss-dev:$1 libxext-dev:$1 libxi-dev:$1 libsodium-dev:$1 libsystemd-dev:$1"
}
cross_test_tools() { echo "$(cross_tools "$1") libgl1-mesa-dri:$1 libglx-mesa0:$1 libgtest-dev:$1 libxtst-dev:$1"; }
# shellcheck disable=SC2207  # the cross lists are words
test_tools=(
  "${demo_tools[@]}" "${package_tools[@]}"
  libgtest-dev libgmock-dev libbenchmark-dev liblo-dev liblo-tools
  libxtst-dev
  tshark
  vde2 nftables
  clang libclang-rt-14-dev valgrind
  lintian desktop-file-utils systemd
  xinit openbox
  g++-mingw-w64-x86-64-posix wine wine64
  $(cross_test_tools arm64) $(cross_test_tools armhf)
)

packages=("${runtime[@]}")
list=""
for arg in "$@"; do
  case $arg in
    --list) list=1 ;;
    --demo-tools) packages+=("${demo_tools[@]}") ;;
    --package-tools) packages+=("${package_tools[@]}") ;;
    --test-tools) packages+=("${test_tools[@]}") ;;
    --arm64 | --armhf)
      # shellcheck disable=SC2207
      packages+=($(cross_tools "${arg#--}"))
      ;;
    *)
      echo "usage: setup.sh [--demo-tools] [--package-tools] [--arm64] [--armhf] [--test-tools] [--list]" >&2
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

# A name without an architecture is the machine's own (or an architecture-independent
# package); the same package installed for another architecture only does not count.
native=$(dpkg --print-architecture)
installed() {  # package[:arch]
  local name=${1%%:*} arch=$native
  [ "$name" = "$1" ] || arch=${1#*:}
  local lines
  lines=$(dpkg-query -W -f='${Status} ${Architecture}\n' "$name" 2>/dev/null || true)
  grep -qE "^install ok installed ($arch|all)\$" <<<"$lines"
}
missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# Packages of another architecture (name:arch) need it in dpkg before the update.
for arch in $(printf '%s\n' "${missing[@]}" | sed -n 's/^[^:]*:\(.*\)$/\1/p' | sort -u); do
  dpkg --print-foreign-architectures | grep -qx "$arch" || $sudo dpkg --add-architecture "$arch"
done
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
