#!/usr/bin/env bash
# The demo's inner part; scripts/demo.sh runs it inside a private network namespace.
# Usage: demo-run.sh PATH-TO-colourlink CONFIGURATION-FOLDER [PATH-TO-colourlink-monitor]
set -euo pipefail
program=$1
templates=$2
monitor=${3:-}
page_port=8080
work=$(mktemp -d "${TMPDIR:-/tmp}/colourlink-demo-XXXXXX")
pids=()
xservers=()

cleanup() {
  trap - EXIT INT TERM
  for pid in "${pids[@]}" "${xservers[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}" "${xservers[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Each instance runs in a folder of its own with its own role file, as on separate machines.
make_instance() {  # name role
  mkdir -p "$work/$1/data/configuration"
  cp "$templates/networkSettings.xml" "$work/$1/data/configuration/"
  printf '<params>\n    <amServer>%s</amServer>\n</params>\n' "$2" \
    >"$work/$1/data/configuration/networkId.xml"
}
make_instance server 1
make_instance client1 0
make_instance client2 0

names=(server client1 client2)
# Each instance reports its status to the monitor, when the program can.
status_args=()
if "$program" --help 2>/dev/null | grep -q -- "--status"; then
  status_args=(--status)
fi
titles=("colourlink server" "colourlink client 1" "colourlink client 2")
positions=(0,0 510,0 1020,0)  # side by side, 10 pixels apart

start_instance() {  # index display
  local name=${names[$1]}
  local named=()
  [ ${#status_args[@]} -eq 0 ] || named=("${status_args[@]}" --name "$name")
  (cd "$work/$name" && exec env DISPLAY="$2" "$program" --title "${titles[$1]}" --position "${positions[$1]}" \
    "${named[@]}" >"$work/$name/console.log" 2>&1) &
  pids+=($!)
}

# The monitor with its web page, reading the server's network file. The room file names a
# fourth screen that is not started, as a screen switched off shows on the page.
start_monitor() {
  [ -n "$monitor" ] || return 0
  local room=()
  if "$monitor" --help 2>/dev/null | grep -q -- "--room"; then
    printf 'server server\nclient1 client\nclient2 client\nclient3 client\n' >"$work/room"
    room=(--room "$work/room")
  fi
  "$monitor" --data "$work/server/data" --http "127.0.0.1:$page_port" "${room[@]}" >"$work/monitor.log" 2>&1 &
  pids+=($!)
}

# A screenshot of the monitor's page by headless Chromium, once the page lists the three.
page_screenshot() {  # output-file
  command -v chromium >/dev/null || { echo "no chromium: no screenshot of the page" >&2; return 1; }
  for _ in $(seq 100); do
    grep -q "screens: 3 instances" "$work/monitor.log" 2>/dev/null && break
    sleep 0.1
  done
  local profile
  profile=$(mktemp -d "$work/chromium-XXXXXX")
  local flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
    --disable-component-update --disable-sync --user-data-dir="$profile" --window-size=760,420)
  [ "$(id -u)" -ne 0 ] || flags+=(--no-sandbox)
  timeout 60 chromium "${flags[@]}" --screenshot="$1" "http://127.0.0.1:$page_port/" >/dev/null 2>&1
}

headless=${COLOURLINK_DEMO_HEADLESS:-}
if [ -z "$headless" ] && { [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; }; then
  headless=1
fi

if [ -z "$headless" ]; then
  start_instance 0 "$DISPLAY"
  sleep 0.5
  start_instance 1 "$DISPLAY"
  start_instance 2 "$DISPLAY"
  start_monitor
  [ -z "$monitor" ] || echo "The monitor's table of the three is in $work/monitor.log."
  echo "Three windows are open side by side: \"colourlink server\" on the left, then"
  echo "\"colourlink client 1\" and \"colourlink client 2\" (logs in $work)."
  echo "Move the pointer over the server's window: the clients follow its colour."
  echo "Press Ctrl-C here to end all three."
  wait "${pids[0]}" || true
  exit 0
fi

# One Xvfb screen wide enough for the three windows side by side, as a person would see
# them on a desktop.
out=$(mktemp)
Xvfb -displayfd 3 -screen 0 1530x320x24 -nolisten tcp 3>"$out" >/dev/null 2>&1 &
xservers+=($!)
for _ in $(seq 100); do
  [ -s "$out" ] && break
  sleep 0.1
done
display=":$(head -n1 "$out")"
rm -f "$out"

window_of() {  # title -> id of that window
  local id=""
  for _ in $(seq 100); do
    id=$(DISPLAY=$display xdotool search --name "^$1\$" 2>/dev/null | head -n1)
    [ -n "$id" ] && break
    sleep 0.1
  done
  echo "$id"
}

windows=()
for i in 0 1 2; do
  start_instance "$i" "$display"
done
start_monitor
for i in 0 1 2; do
  w=$(window_of "${titles[$i]}")
  [ -n "$w" ] || { echo "an instance did not open its window; see the logs in $work" >&2; exit 1; }
  windows+=("$w")
done

echo "No display: running headless on one Xvfb screen; moving the pointer over the server's window."
for pos in "20 20" "120 80" "250 150" "400 250" "300 200"; do
  # shellcheck disable=SC2086
  DISPLAY=$display xdotool mousemove --window "${windows[0]}" $pos
  sleep 0.3
done

out="$work/colourlink-demo.png"
import -display "$display" -window root "$out"
page="$work/colourlink-page.png"
if [ -n "$monitor" ] && [ ${#status_args[@]} -gt 0 ] && page_screenshot "$page"; then
  page_shot=$page
fi
# Escape ends each instance the way a user would; the focus follows the pointer here.
for i in 0 1 2; do
  DISPLAY=$display xdotool mousemove --window "${windows[$i]}" 10 10 key Escape 2>/dev/null || true
done
echo "Screenshot of server, client 1 and client 2 side by side: $out"
[ -z "${page_shot:-}" ] || echo "Screenshot of the monitor's web page: $page_shot"
echo "Console output of each instance: $work/{server,client1,client2}/console.log"
