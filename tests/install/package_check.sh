#!/usr/bin/env bash
# The Debian package, from the runtime-only build: its file list and dependencies, lintian
# without errors, and the unpacked programs run as installed, inside a private network
# namespace. Leaves the unpacked tree in BUILD-DIR/unpacked for the autostart check.
#   package_check.sh SOURCE-DIR BUILD-DIR
set -euo pipefail
src=$1
build=$2
fail() {
  echo "FAIL: $*"
  exit 1
}
[ -x "$build/app/colourlink" ] || fail "no runtime-only build in $build"
version=$("$build/app/colourlink" --version | awk '{print $2}')
deb=$build/colourlink_${version}_amd64.deb

rm -f "$build"/colourlink_*.deb
(cd "$build" && cpack -G DEB >"$build/cpack.log" 2>&1) || { cat "$build/cpack.log"; fail "cpack"; }
[ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$build")"

# shellcheck source=tests/install/package_expectations.sh
source "$src/tests/install/package_expectations.sh"
package_check_contents "$deb"
depends=$(dpkg-deb -f "$deb" Depends)
[ "$(dpkg-deb -f "$deb" Package Version Architecture | tr '\n' ' ')" = "Package: colourlink Version: $version Architecture: amd64 " ] ||
  fail "control fields: $(dpkg-deb -f "$deb" Package Version Architecture)"
dpkg-deb -f "$deb" Description | grep -q 'MIT licence' || fail "the description does not name the licence"
cmp -s "$src/LICENSE" <(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/colourlink/copyright) ||
  fail "the copyright file is not LICENSE"

lintian --display-info --fail-on error "$deb" >"$build/lintian.log" 2>&1 || { cat "$build/lintian.log"; fail "lintian reports errors"; }
# The man pages: nothing lintian says about them, at any level, and no warning from man.
if grep -i 'manpage' "$build/lintian.log"; then
  fail "lintian reports the man pages"
fi

unpacked=$build/unpacked
rm -rf "$unpacked"
dpkg-deb -x "$deb" "$unpacked"
"$unpacked/usr/bin/colourlink" --version | grep -qx "colourlink $version" || fail "the packaged program's --version"
for page in colourlink colourlink-monitor; do
  file=$unpacked/usr/share/man/man1/$page.1.gz
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$file" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man --warnings on $page.1: $warnings"
  text=$(LC_ALL=C.UTF-8 MANWIDTH=100 man -E UTF-8 -l "$file" 2>/dev/null)
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES ENVIRONMENT 'EXIT STATUS' DIAGNOSTICS EXAMPLES 'SEE ALSO'; do
    grep -qx "$section" <<<"$text" || fail "$page.1 has no $section section"
  done
done

# A server and a client from the package, on one private X server, configured from the
# packaged templates through --data.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for role in server client; do
  mkdir -p "$work/$role/configuration"
  cp "$unpacked/usr/share/colourlink/configuration/"*.xml "$work/$role/configuration/"
done
printf '<params>\n    <amServer>1</amServer>\n</params>\n' >"$work/server/configuration/networkId.xml"
"$src/scripts/netns-run.sh" bash -c '
  set -u
  unpacked=$1 work=$2
  Xvfb -displayfd 3 -screen 0 640x400x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$work/display")" LP_NUM_THREADS=0
  "$unpacked/usr/bin/colourlink" --data "$work/server" --fps 30 >"$work/server.log" 2>&1 &
  server=$!
  "$unpacked/usr/bin/colourlink" --data "$work/client" >"$work/client.log" 2>&1 &
  client=$!
  status=1
  for _ in $(seq 300); do
    grep -q "^got a packet ! " "$work/client.log" && { status=0; break; }
    sleep 0.1
  done
  kill "$server" "$client" "$xvfb" 2>/dev/null
  wait "$server" "$client" "$xvfb" 2>/dev/null
  exit $status
' netns "$unpacked" "$work" || fail "the packaged client got no colour from the packaged server:
$(cat "$work/server.log" "$work/client.log" | head -30)"
echo "ok: $(basename "$deb"): $depends"
