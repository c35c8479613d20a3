#!/bin/sh
# Fails when one of the given programs links a window system or GL library: the monitor
# runs on machines with no display and must start there.
set -u
status=0
for program in "$@"; do
  if ! libraries=$(ldd "$program" 2>&1); then
    echo "ldd $program failed: $libraries"
    status=1
    continue
  fi
  found=$(printf '%s\n' "$libraries" | grep -E '^[[:space:]]*lib(GL|GLU|GLX|glut|X11)\.so' || true)
  if [ -n "$found" ]; then
    echo "$program links a window or GL library:"
    printf '%s\n' "$found"
    status=1
  fi
done
exit $status
