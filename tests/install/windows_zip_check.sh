#!/usr/bin/env bash
# The Windows release zip as a user unpacks it: every text file with Windows line ends
# only (Notepad before Windows 10 shows a file of bare LF as one line, and cmd misreads
# labels in one), and colourlink.exe built for the window subsystem, so that Explorer and
# the login start it without a console window of its own; the monitor stays a console
# program.
#   windows_zip_check.sh ZIP
set -euo pipefail
zip=$(realpath "$1")
fail() {
  echo "FAIL: $*"
  exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$zip") || fail "cannot unpack $zip"

# The PE header's subsystem field: 2 a window program, 3 a console program.
subsystem() {
  local pe
  pe=$(od -An -tu4 -j 60 -N 4 "$1" | tr -d ' ')
  od -An -tu2 -j $((pe + 92)) -N 2 "$1" | tr -d ' '
}
# file | subsystem
while IFS='|' read -r exe want; do
  [ -f "$work/$exe" ] || fail "$exe is not in the zip"
  [ "$(subsystem "$work/$exe")" = "$want" ] || fail "$exe has subsystem $(subsystem "$work/$exe"), want $want"
done <<'TABLE'
colourlink.exe|2
colourlink-monitor.exe|3
TABLE

texts=(README.txt start-at-login.cmd data/configuration/networkId.xml data/configuration/networkSettings.xml)
for text in "${texts[@]}"; do
  file=$work/$text
  [ -s "$file" ] || fail "$text is not in the zip"
  lines=$(tr -cd '\n' <"$file" | wc -c)
  crlf=$(grep -c $'\r$' "$file" || true)
  [ "$lines" -gt 0 ] && [ "$crlf" -eq "$lines" ] || fail "$text: $crlf of $lines lines end in CR LF"
  [ "$(tail -c 2 "$file" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "$text does not end with CR LF"
  [ "$(tr -cd '\r' <"$file" | wc -c)" -eq "$lines" ] || fail "$text has a CR that ends no line"
done
# Every text file of the zip is one of those checked.
others=$(cd "$work" && find . -type f ! -name '*.exe' | sed 's|^\./||' | sort)
[ "$others" = "$(printf '%s\n' "${texts[@]}" | sort)" ] || fail "text files in the zip: $others"
echo "ok: ${texts[*]} with CR LF; colourlink.exe a window program"
