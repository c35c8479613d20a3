#!/usr/bin/env bash
# The units' wait for the X display (packaging/wait-for-display), against an Xvfb on :0
# of this check alone: a private network namespace (the abstract X socket) and a private
# /tmp (the socket file and the lock), so that no other X server answers and none is
# disturbed. Each case runs the wait with a command that says where it ran.
#   display_wait_check.sh SOURCE-DIR
set -euo pipefail
src=$1
if [ -z "${COLOURLINK_DISPLAY_WAIT_INSIDE:-}" ]; then
  exec "$src/scripts/netns-run.sh" unshare -m env COLOURLINK_DISPLAY_WAIT_INSIDE=1 bash "$0" "$@"
fi
mount --make-rprivate /
# The tmpfs hides whatever lies under /tmp, a source tree cloned there among it: the wait
# is read before and run from a copy.
exec 3<"$src/packaging/wait-for-display"
mount -t tmpfs tmpfs /tmp
work=$(mktemp -d)
wait_for_display=$work/wait-for-display
cat <&3 >"$wait_for_display"
exec 3<&-
chmod +x "$wait_for_display"
failures=0

fallback="colourlink: DISPLAY is not set in this session; using :0"
usage="usage: wait-for-display [--timeout SECONDS] COMMAND [ARG...]"
# name | DISPLAY (unset: not in the environment) | Xvfb on :0 after N s (never: none)
# | wait's arguments before the command | status | standard error | standard output
cases=$(cat <<TABLE
set, the display comes 3 s later|:0|3|--timeout 60|0||ran on :0
unset, the display comes 3 s later|unset|3|--timeout 60|0|$fallback|ran on :0
empty, the display is there||0|--timeout 60|0|$fallback|ran on :0
default timeout, the display is there|:0|0||0||ran on :0
set, no display comes|:0|never|--timeout 2|1|colourlink: the X display ':0' cannot be reached after 2 s; ending with status 1 to be started again|
another display than the one that is there|:5|0|--timeout 2|1|colourlink: the X display ':5' cannot be reached after 2 s; ending with status 1 to be started again|
no command|:0|never|--timeout 2|2|$usage|
a timeout that is no number|:0|never|--timeout soon|2|$usage|
TABLE
)

while IFS='|' read -r name display xvfb_after args want_status want_err want_out; do
  xvfb=""
  if [ "$xvfb_after" != never ]; then
    (sleep "$xvfb_after" && exec Xvfb :0 -nolisten tcp -screen 0 64x64x24 >"$work/xvfb.log" 2>&1) &
    xvfb=$!
  fi
  command=(sh -c 'echo "ran on $DISPLAY"')
  [ "$name" = "no command" ] && command=()
  environment=(env)
  case $display in
    unset) environment+=(-u DISPLAY) ;;
    *) environment+=(DISPLAY="$display") ;;
  esac
  # shellcheck disable=SC2086
  "${environment[@]}" "$wait_for_display" $args "${command[@]}" >"$work/out" 2>"$work/err" && status=0 || status=$?
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  got_err=$(cat "$work/err") got_out=$(cat "$work/out")
  if [ "$status" != "$want_status" ] || [ "$got_err" != "$want_err" ] || [ "$got_out" != "$want_out" ]; then
    echo "FAIL: $name: status $status (want $want_status), stderr '$got_err' (want '$want_err'), stdout '$got_out' (want '$want_out')"
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
done <<<"$cases"
[ $failures -eq 0 ]
