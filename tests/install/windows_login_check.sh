#!/usr/bin/env bash
# The release zip's start-at-login.cmd under Wine, unpacked as a user unpacks it: "add"
# writes the current user's Run entry that starts colourlink.exe of that folder with its
# data folder and the options given (a second "add" replaces it), "remove" takes it away
# and says so when there was none. All steps run in one Wine prefix, which lives only as
# long as that run.
#   windows_login_check.sh SOURCE-DIR WINE-TEMPLATE ZIP
# Exits 77 (skipped) without Wine.
set -euo pipefail
src=$1
template=$2
zip=$(realpath "$3")
fail() {
  echo "FAIL: $*"
  exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/colourlink"
(cd "$work/colourlink" && cmake -E tar xf "$zip") || fail "cannot unpack $zip"
# Wine shows the Linux root as drive Z:.
windows() { printf 'Z:%s' "${1//\//\\}"; }
folder=$(windows "$work/colourlink")
out=$(windows "$work")
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'

# step | arguments to start-at-login.cmd | what it prints | the entry after it (none: no entry)
steps=$(cat <<TABLE
add|add|colourlink starts at login: "$folder\\colourlink.exe" --data "$folder\\data"|"$folder\\colourlink.exe" --data "$folder\\data"
replace|add --kiosk --status=239.255.76.68:20291 --title "Screen 1"|colourlink starts at login: "$folder\\colourlink.exe" --data "$folder\\data" --kiosk --status=239.255.76.68:20291 --title "Screen 1"|"$folder\\colourlink.exe" --data "$folder\\data" --kiosk --status=239.255.76.68:20291 --title "Screen 1"
remove|remove|colourlink no longer starts at login|none
remove again|remove|colourlink had no entry to start at login|none
usage||usage: start-at-login.cmd add [OPTION...], or start-at-login.cmd remove|none
TABLE
)
driver=$work/driver.cmd
{
  printf '@echo off\r\n'
  n=0
  while IFS='|' read -r _ arguments _; do
    n=$((n + 1))
    printf 'call "%s\\start-at-login.cmd" %s > "%s\\said-%d.txt" 2>&1\r\n' "$folder" "$arguments" "$out" $n
    printf 'reg query %s /v colourlink > "%s\\entry-%d.txt" 2>&1\r\n' "$key" "$out" $n
  done <<<"$steps"
  printf 'exit /b 0\r\n'
} >"$driver"

status=0
"$src/scripts/netns-run.sh" "$src/scripts/wine-run.sh" "$template" cmd /c "$(windows "$driver")" || status=$?
[ $status -eq 77 ] && { echo "SKIP: Wine is not installed"; exit 77; }
[ $status -eq 0 ] || fail "the steps under Wine ended with status $status"

n=0
while IFS='|' read -r step _ want_said want_entry; do
  n=$((n + 1))
  said=$(tr -d '\r' <"$work/said-$n.txt")
  [ "$said" = "$want_said" ] || fail "$step: said '$said', want '$want_said'"
  entry=$(tr -d '\r' <"$work/entry-$n.txt" | sed -n 's/^ *colourlink *REG_SZ *//p')
  [ "${entry:-none}" = "$want_entry" ] || fail "$step: the entry is '${entry:-none}', want '$want_entry'"
  echo "ok: $step"
done <<<"$steps"
