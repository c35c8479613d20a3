#!/usr/bin/env bash
# colourlink.exe of the release zip under Wine, on an Xvfb screen of this check: started
# detached, as Explorer and the login start it, it opens its window and no console window
# (Wine shows a console as a window of conhost.exe); started from cmd, and with its output
# redirected, it writes the same bytes as the Linux program. Each instance is a client of
# the shipped files, ended with Escape once its window shows.
#   windows_console_check.sh SOURCE-DIR WINE-TEMPLATE ZIP
# Exits 77 (skipped) without Wine.
set -euo pipefail
src=$1
template=$2
zip=$(realpath "$3")
if [ -z "${COLOURLINK_CONSOLE_CHECK_INSIDE:-}" ]; then
  exec "$src/scripts/netns-run.sh" env COLOURLINK_CONSOLE_CHECK_INSIDE=1 bash "$0" "$src" "$template" "$zip"
fi
fail() {
  echo "FAIL: $*"
  exit 1
}
work=$(mktemp -d)
xvfb="" run=""
cleanup() {
  [ -z "$run" ] || kill "$run" 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/colourlink"
(cd "$work/colourlink" && cmake -E tar xf "$zip") || fail "cannot unpack $zip"
windows() { printf 'Z:%s' "${1//\//\\}"; }

Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"

# title | how cmd starts it
starts=$(cat <<'TABLE'
detached|start "" /wait colourlink.exe --title detached
console|colourlink.exe --title console
redirected|colourlink.exe --title redirected > "OUT\redirected.txt"
TABLE
)
{
  printf '@echo off\r\ncd /d "%s"\r\n' "$(windows "$work/colourlink")"
  while IFS='|' read -r _ command; do printf '%s\r\n' "${command//OUT/$(windows "$work")}"; done <<<"$starts"
  printf 'exit /b 0\r\n'
} >"$work/driver.cmd"
"$src/scripts/wine-run.sh" "$template" cmd /c "$(windows "$work/driver.cmd")" >"$work/console.txt" 2>"$work/stderr.txt" &
run=$!

# Waits for the window of that title, generously: Wine starts slowly on a loaded machine.
window_of() {
  local id
  for _ in $(seq 360); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1) && [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$run" 2>/dev/null || return 1
    sleep 0.5
  done
  return 1
}
while IFS='|' read -r title _; do
  id=$(window_of "$title") || {
    status=0
    kill -0 "$run" 2>/dev/null || wait "$run" || status=$?
    [ $status -eq 77 ] && { echo "SKIP: Wine is not installed"; exit 77; }
    fail "no window '$title' (status $status): $(head -c 2000 "$work/stderr.txt")"
  }
  if [ "$title" = detached ]; then
    consoles=$(xwininfo -root -children | grep -i '"conhost.exe"' || true)
    [ -z "$consoles" ] || fail "started detached, it has a console window: $consoles"
  fi
  xdotool key --window "$id" Escape 2>/dev/null
  echo "ok: the window '$title' showed"
done <<<"$starts"
status=0
wait "$run" || status=$?
run=""
[ $status -eq 0 ] || fail "cmd ended with status $status"

rule=--------------------------------------------------
expected="$rule
loaded multicast network settings:
multicast IP address:
239.255.76.67
portNum:
20290
I am the CLIENT
$rule
---------- trying to bind --------- 
bound 
"
for output in console redirected; do
  cmp -s <(printf '%s' "$expected") "$work/$output.txt" ||
    fail "started $output, it wrote other bytes than the Linux program:
$(od -c "$work/$output.txt" | head -20)"
  echo "ok: started $output, the same bytes as on Linux"
done
