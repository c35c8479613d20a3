#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks that every file lands where the
# install notes say.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
log=$(mktemp)
trap 'rm -rf "$prefix" "$log"' EXIT
cmake --install "$build" --prefix "$prefix" > "$log" || { cat "$log"; exit 1; }

status=0
check() {
  if [ ! -e "$prefix/$1" ]; then
    echo "missing: $1"
    status=1
  fi
}
for program in colourlink colourlink-monitor; do
  check "bin/$program"
  [ -x "$prefix/bin/$program" ] || { echo "not executable: bin/$program"; status=1; }
done
check share/colourlink/colourlink.lua
check share/colourlink/configuration/networkId.xml
check share/colourlink/configuration/networkSettings.xml
# The templates are the shipped files, byte for byte.
source_dir=$(dirname "$0")/../..
for f in networkId.xml networkSettings.xml; do
  cmp -s "$source_dir/data/configuration/$f" "$prefix/share/colourlink/configuration/$f" ||
    { echo "template differs: $f"; status=1; }
done
cmp -s "$source_dir/tools/wireshark/colourlink.lua" "$prefix/share/colourlink/colourlink.lua" ||
  { echo "dissector differs"; status=1; }
check share/doc/colourlink/copyright
check share/doc/colourlink/README.Debian
# The units and the autostart template name the program where this install put it, not
# where the build was configured to go; the user unit starts it through the wait for the
# display, the system unit through xinit.
for f in lib/systemd/user/colourlink@.service lib/systemd/system/colourlink-xinit@.service \
  share/colourlink/colourlink-autostart.desktop; do
  check "$f"
  grep -qE "^Exec[A-Za-z]*=(\S+ )*$prefix/bin/colourlink " "$prefix/$f" 2>/dev/null ||
    { echo "does not start $prefix/bin/colourlink: $f"; status=1; }
done
# The monitor's unit serves the page on loopback only, its table kept out of the journal.
check lib/systemd/system/colourlink-monitor.service
grep -q "^ExecStart=$prefix/bin/colourlink-monitor --quiet --http 127.0.0.1:8080$" \
  "$prefix/lib/systemd/system/colourlink-monitor.service" 2>/dev/null ||
  { echo "the monitor's unit does not start $prefix/bin/colourlink-monitor on loopback"; status=1; }
[ -x "$prefix/lib/colourlink/wait-for-display" ] || { echo "not executable: lib/colourlink/wait-for-display"; status=1; }
grep -q "^ExecStart=$prefix/lib/colourlink/wait-for-display " "$prefix/lib/systemd/user/colourlink@.service" ||
  { echo "the user unit does not start through $prefix/lib/colourlink/wait-for-display"; status=1; }
if [ -d "$build/man" ]; then
  check share/man/man1/colourlink.1.gz
  check share/man/man1/colourlink-monitor.1.gz
fi
[ $status -eq 0 ] && echo "install ok: $(cd "$prefix" && find . -type f | sort | tr '\n' ' ')"
exit $status
