#!/usr/bin/env bash
# A package of another architecture (package.sh --arch ARCH): its control fields, files and
# dependencies, programs built for ARCH, lintian without errors or warnings, and the
# program unpacked into UNPACK-DIR (for the end-to-end tests) runs under qemu-user.
#   cross_package_check.sh SOURCE-DIR DEB ARCH UNPACK-DIR
set -euo pipefail
src=$1
deb=$2
arch=$3
unpacked=$4
fail() {
  echo "FAIL: $(basename "$deb"): $*"
  exit 1
}
# The ELF machine (and for armhf the float ABI) readelf shows, and the emulator.
case $arch in
  arm64) machine=AArch64 flags="" qemu=qemu-aarch64-static ;;
  armhf) machine=ARM flags="hard-float ABI" qemu=qemu-arm-static ;;
  *) fail "no check for architecture '$arch'" ;;
esac
[ -f "$deb" ] || fail "no such package"
# shellcheck source=tests/install/package_expectations.sh
source "$src/tests/install/package_expectations.sh"
package_check_contents "$deb"

version=$(dpkg-deb -f "$deb" Version)
[ "$(basename "$deb")" = "colourlink_${version}_$arch.deb" ] || fail "not named for version $version and $arch"
[ "$(dpkg-deb -f "$deb" Package Architecture | tr '\n' ' ')" = "Package: colourlink Architecture: $arch " ] ||
  fail "control fields: $(dpkg-deb -f "$deb" Package Architecture)"
# dpkg-shlibdeps writes the least versions the binaries need.
[[ $(dpkg-deb -f "$deb" Depends) =~ (^|, )libc6\ \(\>=\ [0-9.]+\) ]] ||
  fail "Depends is not from dpkg-shlibdeps: $(dpkg-deb -f "$deb" Depends)"

lintian --fail-on error,warning "$deb" >"$unpacked.lintian.log" 2>&1 || {
  cat "$unpacked.lintian.log"
  fail "lintian reports errors or warnings"
}

rm -rf "$unpacked"
dpkg -x "$deb" "$unpacked"
cmp -s "$src/LICENSE" "$unpacked/usr/share/doc/colourlink/copyright" || fail "the copyright file is not LICENSE"
for program in colourlink colourlink-monitor; do
  header=$(readelf -h "$unpacked/usr/bin/$program")
  grep -Eq "^ *Machine: +$machine\$" <<<"$header" || fail "$program is not built for $machine: $header"
  [ -z "$flags" ] || grep -q "$flags" <<<"$header" || fail "$program lacks the $flags: $header"
done
said=$("$qemu" -L / "$unpacked/usr/bin/colourlink" --version) || fail "the packaged program does not start under $qemu"
[ "$said" = "colourlink $version" ] || fail "the packaged program says '$said' for --version"
echo "ok: $(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
