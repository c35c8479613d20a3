#!/usr/bin/env bash
# The ways of starting colourlink by itself, as the package ships them: the systemd user
# unit and the system unit (installed, never enabled) and the XDG autostart template (never
# where it would start anything). Each is checked by its own validator.
#   autostart_check.sh UNPACKED-PACKAGE-DIR
# Exits 77 (skipped) when systemd-analyze cannot run here, after every other check passed.
set -euo pipefail
root=$1
fail() {
  echo "FAIL: $*"
  exit 1
}
unit=$root/usr/lib/systemd/user/colourlink@.service
system_unit=$root/usr/lib/systemd/system/colourlink-xinit@.service
desktop=$root/usr/share/colourlink/colourlink-autostart.desktop
[ -f "$unit" ] || fail "no unit at $unit (run the package check first)"
[ -f "$system_unit" ] || fail "no system unit at $system_unit"

# The user unit waits for the display before the program starts, and starts it again
# whenever it ends, Escape included.
for line in 'ExecStart=/usr/lib/colourlink/wait-for-display --timeout 60 /usr/bin/colourlink --kiosk --status --name %i --data /etc/colourlink/%i $COLOURLINK_OPTIONS' \
  'EnvironmentFile=-/etc/colourlink/%i/options' 'Restart=always' 'After=graphical-session.target' 'WantedBy=graphical-session.target' \
  'Type=notify' 'NotifyAccess=main' 'WatchdogSec=30'; do
  grep -qxF "$line" "$unit" || fail "the unit lacks '$line'"
done
# The system unit: the program as the only client of an X server on a console of its own.
for line in 'ExecStart=/usr/bin/xinit /usr/bin/colourlink --kiosk --status --name %i --data /etc/colourlink/%i $COLOURLINK_OPTIONS -- /usr/bin/Xorg :0 vt7 -keeptty -novtswitch -nolisten tcp -s 0 -dpms' \
  'EnvironmentFile=-/etc/colourlink/%i/options' 'Restart=always' 'User=colourlink' 'PAMName=login' 'TTYPath=/dev/tty7' 'Conflicts=getty@tty7.service' \
  'WantedBy=multi-user.target' 'Type=notify' 'NotifyAccess=all' 'WatchdogSec=30'; do
  grep -qxF "$line" "$system_unit" || fail "the system unit lacks '$line'"
done
grep -qx 'Exec=/usr/lib/colourlink/with-options /etc/colourlink/screen-1/options /usr/bin/colourlink --kiosk --status --name screen-1 --data /etc/colourlink/screen-1' "$desktop" ||
  fail "the autostart entry does not start the installed program as the unit does"

# Each command line with an options file, run as the unit or the session runs it, with the
# folder of the instance under a directory of this check instead of /etc/colourlink, and
# without the wait for a display (the options make it a --check, which needs none). The
# unit's $COLOURLINK_OPTIONS is what systemd makes of it: the file's value split into words.
etc=$(mktemp -d)
mkdir -p "$etc/screen-1/configuration"
printf '<params><amServer>0</amServer></params>\n' >"$etc/screen-1/configuration/networkId.xml"
printf '<params><network><ip>239.255.76.67</ip><port>20290</port></network></params>\n' \
  >"$etc/screen-1/configuration/networkSettings.xml"
printf '# the hall screen\nCOLOURLINK_OPTIONS="--check  --group 239.255.76.99"\n' >"$etc/screen-1/options"
run_line() {  # WORDS...: the command line as the file names it, run from the unpacked package
  local words=() word value
  for word in "$@"; do
    word=${word//\/etc\/colourlink/$etc}
    word=${word//%i/screen-1}
    case $word in
      /usr/*) word=$root$word ;;
      '$COLOURLINK_OPTIONS')
        # shellcheck disable=SC1090,SC2154
        value=$(. "$etc/screen-1/options" && printf '%s' "$COLOURLINK_OPTIONS")
        # shellcheck disable=SC2206
        words+=($value)
        continue
        ;;
    esac
    words+=("$word")
  done
  "${words[@]}"
}
# shellcheck disable=SC2046
for entry in "user unit|$(sed -n 's/^ExecStart=[^ ]*wait-for-display --timeout 60 //p' "$unit")" \
  "system unit|$(sed -n 's/^ExecStart=\/usr\/bin\/xinit \(.*\) -- .*/\1/p' "$system_unit")" \
  "autostart entry|$(sed -n 's/^Exec=//p' "$desktop")"; do
  name=${entry%%|*}
  read -ra line <<<"${entry#*|}"
  out=$(run_line "${line[@]}" 2>&1) || fail "$name with an options file: status $?: $out"
  [[ $out == *"group: 239.255.76.99"* ]] || fail "$name: the options file's options did not reach the program: $out"
done
rm -rf "$etc"
# Nothing starts by itself: no enabled unit, no autostart entry where a session reads one.
started=$(cd "$root" && find . \( -path '*.wants/*' -o -path '*/autostart/*' -o -path './etc/*' \) -print)
[ -z "$started" ] || fail "the package starts something by itself: $started"

desktop-file-validate "$desktop" || fail "desktop-file-validate"

if ! command -v systemd-analyze >/dev/null; then
  echo "SKIP: systemd-analyze is not installed, the units were not verified"
  exit 77
fi
# verify insists that ExecStart exists: xinit from the system, and the packaged program and
# wait shown at /usr/bin and /usr/lib in a mount namespace of this check alone.
[ -x /usr/bin/xinit ] || fail "xinit is not installed (scripts/setup.sh --test-tools installs it)"
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
verify=$(XDG_RUNTIME_DIR=$runtime unshare -m sh -c '
  mount --make-rprivate / &&
  mount -t overlay overlay -o lowerdir="$1/usr/bin:/usr/bin" /usr/bin &&
  mount -t overlay overlay -o lowerdir="$1/usr/lib:/usr/lib" /usr/lib || exit 77
  systemd-analyze --user verify --man=no "$2" 2>&1 &&
  systemd-analyze verify --man=no "$3" 2>&1' verify "$root" "$unit" "$system_unit") && status=0 || status=$?
if [ $status -eq 77 ] || [[ $verify == *"Failed to initialize manager"* ]]; then
  echo "SKIP: systemd-analyze cannot run in this container, the units were not verified: $verify"
  exit 77
fi
[ $status -eq 0 ] && [ -z "$verify" ] || fail "systemd-analyze verify: $verify"
echo "ok: units and autostart entry verified"
