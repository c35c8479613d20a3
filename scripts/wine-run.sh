#!/usr/bin/env bash
# Runs a Windows program under Wine (64-bit) with a Wine prefix of its own, inside the
# private network namespace that the caller made (scripts/netns-run.sh, or a test host).
#
#   wine-run.sh TEMPLATE PROGRAM.exe [ARG...]
#
# TEMPLATE is a Wine prefix made once (about 10 s) and then only copied: every run gets
# a copy of its own (hard links, the registry and the server note copied), because
# Wine's sockets belong to the network namespace of the prefix's wineserver, which
# starts with the first program of the copy, here. Two runs that shared a prefix in two
# namespaces would share one server, and with it one network. The copy's server is
# stopped before the script ends.
#
# Exit status: the program's; 77 when Wine is not installed (a skip for CTest); 3 when
# not inside a private network namespace.
set -uo pipefail
if [ $# -lt 2 ]; then
  echo "usage: wine-run.sh TEMPLATE PROGRAM.exe [ARG...]" >&2
  exit 2
fi
template=$1
shift
wine=${COLOURLINK_WINE:-/usr/lib/wine/wine64}
if [ ! -x "$wine" ] || ! command -v wineserver >/dev/null; then
  echo "Wine is not installed ($wine): skipping the Windows program $(basename "$1")" >&2
  exit 77
fi

# The same rule as the tests' own guard: never outside a namespace of the test network.
if [ "$(stat -L -c %i /proc/self/ns/net)" = "$(stat -L -c %i /proc/1/ns/net 2>/dev/null)" ] ||
  awk 'NR > 1 && $2 == "00000000" { found = 1 } END { exit !found }' /proc/self/net/route ||
  awk -F: 'NR > 2 { gsub(/ /, "", $1); print $1 }' /proc/self/net/dev | grep -qv -e '^lo$' -e '^cl'; then
  echo "refusing to run $(basename "$1"): Wine must run inside a private network namespace" >&2
  exit 3
fi

export WINEDEBUG=${WINEDEBUG:--all}
# No prompts for the .NET and HTML engines, which nothing here needs.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

mkdir -p "$(dirname "$template")"
(
  flock 9
  if [ ! -f "$template/.complete" ]; then
    rm -rf "$template"
    # No display: the window that says the prefix is being made must not pass for the
    # program's own on the caller's screen.
    env -u DISPLAY WINEPREFIX="$template" "$wine" wineboot -i >/dev/null 2>&1
    env -u DISPLAY WINEPREFIX="$template" wineserver -w
    touch "$template/.complete"
  fi
) 9>"$template.lock"

# Beside the template, so that the hard links stay on one file system.
prefix=$(mktemp -d "$template.run-XXXXXX")
cleanup() {
  WINEPREFIX=$prefix wineserver -k 2>/dev/null
  WINEPREFIX=$prefix wineserver -w 2>/dev/null
  rm -rf "$prefix"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
cp -al "$template/." "$prefix/"
# What Wine rewrites is copied, not linked; the note of the server's directory is left
# out, so that the copy gets a server of its own.
for f in "$template"/*.reg; do cp --remove-destination "$f" "$prefix/"; done
rm -f "$prefix/wineserver" "$prefix/.complete"

WINEPREFIX=$prefix "$wine" "$@" &
wait $!
