#!/usr/bin/env bash
# The two ways of starting colourlink with a session, as the package ships them: the
# systemd user unit (installed, never enabled) and the XDG autostart template (never where
# it would start anything). Both are checked by their own validators.
#   autostart_check.sh UNPACKED-PACKAGE-DIR
# Exits 77 (skipped) when systemd-analyze cannot run here, after every other check passed.
set -euo pipefail
root=$1
fail() {
  echo "FAIL: $*"
  exit 1
}
unit=$root/usr/lib/systemd/user/colourlink@.service
desktop=$root/usr/share/colourlink/colourlink-autostart.desktop
[ -f "$unit" ] || fail "no unit at $unit (run the package check first)"

for line in 'ExecStart=/usr/bin/colourlink --fullscreen --quiet --data /etc/colourlink/%i' \
  'Restart=on-failure' 'After=graphical-session.target' 'WantedBy=graphical-session.target'; do
  grep -qxF "$line" "$unit" || fail "the unit lacks '$line'"
done
grep -qx 'Exec=/usr/bin/colourlink --fullscreen --quiet --data /etc/colourlink/screen-1' "$desktop" ||
  fail "the autostart entry does not start the installed program"
# Nothing starts by itself: no enabled unit, no autostart entry where a session reads one.
started=$(cd "$root" && find . \( -path '*.wants/*' -o -path '*/autostart/*' -o -path './etc/*' \) -print)
[ -z "$started" ] || fail "the package starts something by itself: $started"

desktop-file-validate "$desktop" || fail "desktop-file-validate"

if ! command -v systemd-analyze >/dev/null; then
  echo "SKIP: systemd-analyze is not installed, the unit was not verified"
  exit 77
fi
# verify insists that ExecStart exists: show the packaged program at /usr/bin in a mount
# namespace of this check alone.
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
verify=$(XDG_RUNTIME_DIR=$runtime unshare -m sh -c '
  mount --make-rprivate / &&
  mount -t overlay overlay -o lowerdir="$1/usr/bin:/usr/bin" /usr/bin || exit 77
  systemd-analyze --user verify --man=no "$2" 2>&1' verify "$root" "$unit") && status=0 || status=$?
if [ $status -eq 77 ] || [[ $verify == *"Failed to initialize manager"* ]]; then
  echo "SKIP: systemd-analyze cannot run in this container, the unit was not verified: $verify"
  exit 77
fi
[ $status -eq 0 ] && [ -z "$verify" ] || fail "systemd-analyze verify: $verify"
echo "ok: unit and autostart entry verified"
