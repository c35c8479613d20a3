#!/usr/bin/env bash
# Runs a command inside a fresh, private network namespace whose only interface is a
# loopback with multicast on and the multicast range routed to it, so that nothing the
# command sends can leave the machine.  Root uses `unshare -n`; other users map
# themselves to root in a new user namespace (`unshare -rn`).
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: netns-run.sh COMMAND [ARG...]" >&2
  exit 2
fi
flags=-n
[ "$(id -u)" -eq 0 ] || flags=-rn
exec unshare "$flags" -- /bin/sh -c '
  ip link set lo up &&
  ip link set lo multicast on &&
  ip route add 224.0.0.0/4 dev lo &&
  exec "$@"' netns-run "$@"
