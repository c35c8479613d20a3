#!/usr/bin/env bash
# Builds the libraries that the Windows build of colourlink links statically, from Debian's
# own source packages of the versions the Linux build uses (freeglut, TinyXML, libsodium) and from the
# GoogleTest sources Debian ships in /usr/src/googletest, with Debian's mingw-w64; the
# monitor's web server (libmicrohttpd) from its source package too; and the header-only
# libraries (nlohmann-json, cpp-httplib) from their source packages.
#
#   bash scripts/build-windows-deps.sh [PREFIX]    (default: build-windows/deps/prefix)
#
# The sources are kept beside the prefix (PREFIX/../src). When the prefix is complete the
# script does nothing. Installing the tools and adding a deb-src entry for the Debian
# archive this machine already uses need root (or sudo).
set -euo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/lib.sh"
root=$colourlink_root
prefix=${1:-$root/build-windows/deps/prefix}
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
stamp=$prefix/.colourlink-deps-complete
# The header-only libraries have a mark of their own, so that a prefix built before they
# were needed only gains them.
headers_stamp=$prefix/.colourlink-headers-complete
# libsodium (the room's key) and libmicrohttpd (the monitor's web server) have marks of
# their own too.
sodium_stamp=$prefix/.colourlink-sodium-complete
mhd_stamp=$prefix/.colourlink-microhttpd-complete
[ -f "$stamp" ] && [ -f "$headers_stamp" ] && [ -f "$sodium_stamp" ] && [ -f "$mhd_stamp" ] && exit 0

src=$(dirname "$prefix")/src
jobs=$colourlink_jobs
toolchain=$root/cmake/toolchain-mingw64.cmake
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# apt-get source needs a deb-src entry of the archive the binary packages come from.
# Every deb822 stanza and one-line entry of a Debian archive gets a deb-src twin.
src_list=/etc/apt/sources.list.d/colourlink-deb-src
add_source_entries() {
  local stanzas lines
  stanzas=$(
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      awk 'BEGIN { RS = ""; ORS = "\n\n" }
           /(^|\n)Types:([^\n]* )?deb( |\n|$)/ && /(^|\n)URIs:[^\n]*\/debian(-security)?\/?( |\n|$)/ {
             sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
    done)
  lines=$(
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      awk '$1 == "deb" && / [^ ]*\/debian(-security)?\/? / { sub(/^deb/, "deb-src"); print }' "$f"
    done)
  if [ -z "$stanzas$lines" ]; then
    echo "no Debian archive found in /etc/apt/sources.list*: add a deb-src entry by hand" >&2
    exit 1
  fi
  echo "adding deb-src entries for the Debian archive in use ($src_list.*)"
  [ -z "$stanzas" ] || printf '%s\n' "$stanzas" | $sudo tee "$src_list.sources" >/dev/null
  [ -z "$lines" ] || printf '%s\n' "$lines" | $sudo tee "$src_list.list" >/dev/null
}
has_sources() { apt-cache showsrc freeglut 2>/dev/null | grep -q '^Package: freeglut'; }
has_sources || [ -f "$src_list.sources" ] || [ -f "$src_list.list" ] || add_source_entries

# The tools, and the Linux development packages whose versions the sources must match.
# autoconf, automake and libtool make libsodium's configure, which its source package lacks.
COLOURLINK_EXTRA_PACKAGES="${COLOURLINK_EXTRA_PACKAGES:-} g++-mingw-w64-x86-64-posix dpkg-dev autoconf automake libtool" \
  bash "$root/scripts/setup.sh"
if ! has_sources; then
  $sudo apt-get update -q
fi

# One line, whatever architectures the package is installed for (their versions are one).
version_of() { dpkg-query -W -f='${source:Version}\n' "$1" | head -n 1; }
fetch() {  # fetch SOURCE-PACKAGE VERSION: unpacked (Debian patches applied) in $src
  local dir=$src/$1-$2
  if [ ! -d "$dir" ]; then
    rm -rf "$src/fetch-$1" && mkdir -p "$src/fetch-$1"
    (cd "$src/fetch-$1" && apt-get source -q "$1=$2" >/dev/null)
    local unpacked
    unpacked=$(find "$src/fetch-$1" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    mv "$unpacked" "$dir"
    rm -rf "$src/fetch-$1"
  fi
  echo "$dir"
}
mkdir -p "$src" "$prefix/include"

if [ ! -f "$headers_stamp" ]; then
  json_src=$(fetch nlohmann-json3 "$(version_of nlohmann-json3-dev)")
  rm -rf "$prefix/include/nlohmann"
  cp -r "$json_src/single_include/nlohmann" "$prefix/include/"
  http_src=$(fetch cpp-httplib "$(version_of libcpp-httplib-dev)")
  cp "$http_src/httplib.h" "$prefix/include/"
  touch "$headers_stamp"
fi

# libsodium: its own configure, static only, for the mingw-w64 host.
if [ ! -f "$sodium_stamp" ]; then
  sodium_src=$(fetch libsodium "$(version_of libsodium-dev)")
  [ -x "$sodium_src/configure" ] || (cd "$sodium_src" && autoreconf -fi >/dev/null 2>&1)
  sodium_build=$src/build-libsodium
  rm -rf "$sodium_build" && mkdir -p "$sodium_build"
  (cd "$sodium_build" &&
    "$sodium_src/configure" --host=x86_64-w64-mingw32 --prefix="$prefix" --disable-shared --enable-static \
      --disable-dependency-tracking CC=x86_64-w64-mingw32-gcc-posix >/dev/null &&
    make -j "$jobs" >/dev/null && make install >/dev/null)
  touch "$sodium_stamp"
fi

# libmicrohttpd: its own autotools build, static, without HTTPS (the page is plain HTTP).
if [ ! -f "$mhd_stamp" ]; then
  mhd_src=$(fetch libmicrohttpd "$(version_of libmicrohttpd-dev)")
  mhd_build=$src/build-microhttpd
  rm -rf "$mhd_build" && mkdir -p "$mhd_build"
  (cd "$mhd_build" && "$mhd_src/configure" --host=x86_64-w64-mingw32 --prefix="$prefix" \
    --enable-static --disable-shared --disable-https --without-gnutls --disable-doc \
    --disable-examples --disable-curl CC=x86_64-w64-mingw32-gcc-posix >/dev/null)
  make -C "$mhd_build/src/microhttpd" -j "$jobs" >/dev/null
  make -C "$mhd_build/src/microhttpd" install >/dev/null
  make -C "$mhd_build/src/include" install >/dev/null
  touch "$mhd_stamp"
fi
[ -f "$stamp" ] && exit 0

# freeglut: its own CMake build, static only.
glut_src=$(fetch freeglut "$(version_of freeglut3-dev)")
cmake -S "$glut_src" -B "$src/build-freeglut" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DFREEGLUT_BUILD_SHARED_LIBS=OFF -DFREEGLUT_BUILD_STATIC_LIBS=ON \
  -DFREEGLUT_BUILD_DEMOS=OFF -DFREEGLUT_REPLACE_GLUT=OFF >/dev/null
cmake --build "$src/build-freeglut" -j "$jobs" >/dev/null
cmake --install "$src/build-freeglut" >/dev/null

# TinyXML: Debian builds it with STL strings (its patched header defines TIXML_USE_STL),
# and the settings reader relies on that.
xml_src=$(fetch tinyxml "$(version_of libtinyxml-dev)")
xml_build=$src/build-tinyxml
rm -rf "$xml_build" && mkdir -p "$xml_build"
for f in tinyxml tinystr tinyxmlerror tinyxmlparser; do
  x86_64-w64-mingw32-g++-posix -O2 -DTIXML_USE_STL -c "$xml_src/$f.cpp" -o "$xml_build/$f.o"
done
mkdir -p "$prefix/lib" "$prefix/include"
rm -f "$prefix/lib/libtinyxml.a"
x86_64-w64-mingw32-ar rcs "$prefix/lib/libtinyxml.a" "$xml_build"/*.o
cp "$xml_src/tinyxml.h" "$xml_src/tinystr.h" "$prefix/include/"

# GoogleTest (with GoogleMock) from Debian's sources.
cmake -S /usr/src/googletest -B "$src/build-googletest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -Dgtest_disable_pthreads=OFF \
  >/dev/null
cmake --build "$src/build-googletest" -j "$jobs" >/dev/null
cmake --install "$src/build-googletest" >/dev/null

touch "$stamp"
echo "Windows libraries ready in $prefix"
