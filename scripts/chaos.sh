#!/usr/bin/env bash
# The chaos soak: a room of one server and N clients, each client on a test host of its own
# (a network namespace on a bridge), several client windows to an Xvfb, every instance with
# --status --name, a pointer moving over the server's window, and a supervisor that starts
# again whatever ends, 5 s later, as the units do. Faults come one at a time in a seeded
# order, each held and cleared with calm between; the measuring side (chaos_watch) reads
# every screen's pixels from the Xvfb frame buffers and every record the server sent, and
# writes report.md with a table per fault.
#
#   sudo bash scripts/chaos.sh [--minutes M] [--screens N] [--seed S] [--only K,K] [--skip K,K]
#                              [--per-x N] [--out DIR] [--wine N] [--arm N] [--short]
#                              [--program PATH] [--watch PATH] [--hold S] [--calm S]
#
# --minutes M   faults for M minutes (default 10), in rounds of every kind, each round in
#               the seed's order; --short: every kind once, 3 clients, short holds (the
#               test command's pass)
# --screens N   client screens (default 5); --per-x N client windows to an Xvfb (default 5)
# --only/--skip fault kinds, comma-separated (see --list)
# --wine N      N more clients: the Windows build under Wine (COLOURLINK_WINDOWS_EXE, default
#               build-windows/win/app/colourlink.exe); --arm N: the arm64 package's program
#               under qemu-user (COLOURLINK_ARM64_PROGRAM, default
#               build-arm64/unpacked/usr/bin/colourlink). They take part in the faults of
#               the room and of the server, not in those aimed at one client.
# --out DIR     the run folder (default build/chaos-DATE); report.md lands there
#
# Exit status: 0 when the run had no stall, no crash, no screen lost and every fault was
# cleared within 30 s; 1 otherwise; 77 (skipped) where a tool it needs cannot be had here.
# Everything runs inside a private network namespace that the script makes first, and
# every loop that sends is bounded in count and time.
set -uo pipefail
# shellcheck source=scripts/lib.sh
source "$(dirname "$0")/lib.sh"
root=$colourlink_root

kinds_all=(link-down bridge-down server-kill server-stop loss delay reorder duplicate slow junk-data
  junk-any junk-status forger xkill client-stop folder memory)

minutes=10 screens=5 seed=1 only="" skip="" per_x=5 out="" wine=0 arm=0 short=""
program="" watch="" hold="" calm=""
while [ $# -gt 0 ]; do
  case $1 in
    --minutes) minutes=$2; shift ;;
    --screens) screens=$2; shift ;;
    --seed) seed=$2; shift ;;
    --only) only=$2; shift ;;
    --skip) skip=$2; shift ;;
    --per-x) per_x=$2; shift ;;
    --out) out=$2; shift ;;
    --wine) wine=$2; shift ;;
    --arm) arm=$2; shift ;;
    --program) program=$2; shift ;;
    --watch) watch=$2; shift ;;
    --hold) hold=$2; shift ;;
    --calm) calm=$2; shift ;;
    --short) short=1 ;;
    --list) echo "${kinds_all[*]}"; exit 0 ;;
    *) echo "usage: chaos.sh [--minutes M] [--screens N] [--seed S] [--only K,K] [--skip K,K] [--per-x N]" \
      "[--out DIR] [--wine N] [--arm N] [--short] [--list]" >&2
      exit 2 ;;
  esac
  shift
done
if [ -n "$short" ]; then
  screens=3 per_x=2
  hold=${hold:-2} calm=${calm:-2}
fi
hold=${hold:-4} calm=${calm:-4}

skip_or_fail() {  # reason
  # Root in CI has every tool (scripts/setup.sh --test-tools): a missing one is a fault there.
  if [ "${CI:-}" = "true" ] && [ "$(id -u)" -eq 0 ]; then
    echo "chaos: $1" >&2
    exit 1
  fi
  echo "skipped: $1"
  exit 77
}

if [ -z "${COLOURLINK_CHAOS_INNER:-}" ]; then
  [ "$(id -u)" -eq 0 ] || skip_or_fail "the chaos soak makes network namespaces, bridges and cgroups: run it as root"
  for tool in unshare nsenter setpriv ip tc nft wirefilter vde_switch Xvfb xdpyinfo flock; do
    command -v "$tool" >/dev/null || skip_or_fail "no $tool (scripts/setup.sh --test-tools installs it)"
  done
  build=${COLOURLINK_BUILD_DIR:-$root/build}
  if [ -z "$program" ] || [ -z "$watch" ]; then
    [ -d "$build" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" -j "$colourlink_jobs" --target colourlink chaos_watch >/dev/null || exit 1
    program=${program:-$build/app/colourlink}
    watch=${watch:-$build/tests/reliability/chaos_watch}
  fi
  [ -n "$out" ] || out=$build/chaos-$(date -u +%Y%m%d-%H%M%S)
  rm -rf "$out"
  mkdir -p "$out"
  out=$(cd "$out" && pwd)
  export COLOURLINK_CHAOS_INNER=1
  # The whole run in a network namespace of its own: what it starts outside the test hosts
  # (the X servers, the vde switch) has no way out either.
  exec unshare -n -- "$BASH" "$0" --minutes "$minutes" --screens "$screens" --seed "$seed" \
    --only "$only" --skip "$skip" --per-x "$per_x" --out "$out" --wine "$wine" --arm "$arm" \
    --program "$program" --watch "$watch" --hold "$hold" --calm "$calm" ${short:+--short}
fi

ip link set lo up
run=$out
mkdir -p "$run/units" "$run/x" "$run/watch"
now() { echo "$EPOCHREALTIME"; }
event() { echo "$(now) $*" >>"$run/events.tsv"; }
say() { echo "chaos: $*"; }

# Every process the run starts is listed here and ended by its PID at the end.
started=()
cleanup() {
  touch "$run/stop"
  for f in "$run"/units/*/pid; do
    [ -f "$f" ] && kill -CONT "$(cat "$f")" 2>/dev/null
  done
  for pid in "${started[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  for f in "$run"/units/*/pid "$run"/*.pid; do
    [ -f "$f" ] && kill -TERM "$(cat "$f")" 2>/dev/null
  done
  sleep 1
  for pid in "${started[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  for f in "$run"/units/*/pid "$run"/*.pid; do
    [ -f "$f" ] && kill -KILL "$(cat "$f")" 2>/dev/null
  done
  if [ -n "${cgroup:-}" ] && [ -d "$cgroup" ]; then
    for p in $(cat "$cgroup/cgroup.procs" 2>/dev/null); do echo "$p" >"$cgroup_home/cgroup.procs"; done
    rmdir "$cgroup" 2>/dev/null
  fi
  wait 2>/dev/null
}
trap cleanup EXIT
trap 'exit 130' INT TERM

RANDOM=$seed
faults_wanted=()
for k in "${kinds_all[@]}"; do
  if [ -n "$only" ] && [[ ",$only," != *",$k,"* ]]; then continue; fi
  if [[ ",$skip," == *",$k,"* ]]; then continue; fi
  faults_wanted+=("$k")
done
if [ ${#faults_wanted[@]} -eq 0 ]; then
  echo "chaos: no fault kind left (--only '$only', --skip '$skip'; kinds: ${kinds_all[*]})" >&2
  exit 2
fi
# Holders end by themselves after this long, whatever happens to the script.
bound=$((minutes * 60 * 2 + 900))
[ -n "$short" ] && bound=1200

# The network: a switch namespace with the bridge, and a host per instance, plus a monitor
# (the status reports, the records on the bridge) and an intruder (junk, the forged server).
hold_ns() {  # -> PID of a process holding a fresh network namespace
  unshare -n -- sleep "$bound" &
  local pid=$!
  started+=("$pid")
  # unshare has to have made the namespace before anyone enters it.
  for _ in $(seq 100); do
    [ "$(readlink /proc/$pid/ns/net)" != "$(readlink /proc/self/ns/net)" ] && break
    sleep 0.02
  done
  holder=$pid
}
in_ns() { local pid=$1; shift; nsenter -t "$pid" -n -- "$@"; }
hold_ns
switch=$holder
in_ns "$switch" ip link set lo up
in_ns "$switch" ip link add clbr0 type bridge mcast_snooping 0
in_ns "$switch" ip link set clbr0 up
declare -A host_ns host_addr
add_host() {  # name index
  hold_ns
  local ns=$holder addr=198.51.100.$((10 + $2))
  in_ns "$switch" ip link add "ch$2" type veth peer name cl0 netns "$ns"
  in_ns "$switch" ip link set "ch$2" master clbr0 up
  in_ns "$ns" sh -c "ip link set lo up && ip link set lo multicast on &&
    ip addr add $addr/24 dev cl0 && ip link set cl0 up && ip route add 224.0.0.0/4 dev cl0"
  host_ns[$1]=$ns
  host_addr[$1]=$addr
  echo "$1 $2" >>"$run/hosts.tsv"
}
group=239.255.76.67 port=20290 status_group=239.255.76.68 status_port=20300

# The units: the server, the clients, their X servers.
units=()
declare -A unit_kind unit_x unit_pos x_display x_size
native_clients=()
client_x=()
add_host server 0
units+=(server)
unit_kind[server]=server
n_clients=$((screens + wine + arm))
for i in $(seq 1 "$n_clients"); do
  name=$(printf 'c%02d' "$i")
  if [ "$i" -gt "$screens" ] && [ "$i" -le $((screens + wine)) ]; then name=$(printf 'w%02d' $((i - screens))); fi
  if [ "$i" -gt $((screens + wine)) ]; then name=$(printf 'a%02d' $((i - screens - wine))); fi
  add_host "$name" "$i"
  units+=("$name")
  case $name in
    c*) unit_kind[$name]=client; native_clients+=("$name") ;;
    w*) unit_kind[$name]=wine ;;
    a*) unit_kind[$name]=arm ;;
  esac
done
add_host monitor 200
add_host intruder 201

# X servers: one for the server, one for every per_x clients (Wine and ARM ones apart).
claim_display() {  # -> display number held by a lock the run keeps (the tests' own scheme)
  local n fd
  for ((n = 120; n < 1120; n++)); do
    exec {fd}<>"/tmp/colourlink-xvfb-$n.lock" || continue
    if flock -n "$fd" && [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
      display=$n
      return 0
    fi
    exec {fd}>&-
  done
  return 1
}
xservers=()
add_x() {  # name width height
  claim_display || { echo "chaos: no free X display" >&2; exit 1; }
  xservers+=("$1")
  units+=("$1")
  unit_kind[$1]=x
  x_display[$1]=:$display
  x_size[$1]=${2}x${3}
  mkdir -p "$run/x/$1"
}
add_x x-server 520 320
unit_x[server]=x-server
unit_pos[server]=0,0
slot=0 xi=0
for name in "${units[@]}"; do
  case ${unit_kind[$name]} in client | wine | arm) ;; *) continue ;; esac
  kind=${unit_kind[$name]}
  if [ "$slot" -eq 0 ] || [ "$kind" != "${last_kind:-}" ]; then
    xi=$((xi + 1))
    rows=$(((per_x + 1) / 2))
    add_x "x-$xi" 1020 $((rows * 310 + 10))
    slot=0
    [ "$kind" = client ] && client_x+=("x-$xi")
  fi
  last_kind=$kind
  unit_x[$name]=x-$xi
  unit_pos[$name]=$(((slot % 2) * 510)),$(((slot / 2) * 310))
  slot=$(((slot + 1) % per_x))
done

# The run's description for chaos_watch and the report.
{
  echo "group $group"
  echo "port $port"
  echo "status_group $status_group"
  echo "status_port $status_port"
  echo "server_address ${host_addr[server]}"
  echo "server_ns ${host_ns[server]}"
  echo "monitor_ns ${host_ns[monitor]}"
  echo "server_display ${x_display[x-server]}"
  echo "server_x 0"
  echo "server_y 0"
  echo "seed $seed"
  echo "step_window 0.15"
  cmd="scripts/chaos.sh --minutes $minutes --screens $screens --seed $seed"
  [ -n "$short" ] && cmd="scripts/chaos.sh --short --seed $seed"
  [ "$wine" -gt 0 ] && cmd+=" --wine $wine"
  [ "$arm" -gt 0 ] && cmd+=" --arm $arm"
  [ -n "$only" ] && cmd+=" --only $only"
  [ -n "$skip" ] && cmd+=" --skip $skip"
  echo "command ${cmd// /_}"
} >"$run/room.tsv"
: >"$run/units.tsv"
: >"$run/screens.tsv"
for name in "${units[@]}"; do
  printf '%s\t%s\n' "$name" "${unit_kind[$name]}" >>"$run/units.tsv"
  case ${unit_kind[$name]} in x) continue ;; esac
  xs=${unit_x[$name]}
  role=client
  [ "$name" = server ] && role=server
  printf '%s %s %s %s %s %s %s\n' "$name" "$role" "${x_display[$xs]}" "$run/x/$xs/Xvfb_screen0" \
    "${unit_pos[$name]%,*}" "${unit_pos[$name]#*,}" "$xs" >>"$run/screens.tsv"
  d=$run/units/$name/data/configuration
  mkdir -p "$d"
  printf '<params>\n    <amServer>%d</amServer>\n</params>\n' "$([ "$role" = server ] && echo 1 || echo 0)" >"$d/networkId.xml"
  printf '<params>\n    <network>\n        <ip>%s</ip>\n        <port>%s</port>\n    </network>\n</params>\n' \
    "$group" "$port" >"$d/networkSettings.xml"
done

windows_exe=${COLOURLINK_WINDOWS_EXE:-$root/build-windows/win/app/colourlink.exe}
arm_program=${COLOURLINK_ARM64_PROGRAM:-$root/build-arm64/unpacked/usr/bin/colourlink}
wine_template=${COLOURLINK_WINE_TEMPLATE:-$(dirname "$watch")/../../wine/prefix}
if [ "$wine" -gt 0 ] && [ ! -f "$windows_exe" ]; then echo "chaos: no Windows build at $windows_exe" >&2; exit 1; fi
if [ "$arm" -gt 0 ] && [ ! -x "$arm_program" ]; then echo "chaos: no arm64 program at $arm_program" >&2; exit 1; fi

# Starting each unit, as the supervisor does it again and again. Instances run without the
# capability to read past file modes, so that a folder made unreadable is unreadable to
# them as to any user.
launch() {  # unit -> writes its PID to units/NAME/pid
  local u=$1 dir=$run/units/$1
  mkdir -p "$dir"
  if [ "${unit_kind[$u]}" = x ]; then
    local n=${x_display[$u]#:}
    rm -f "/tmp/.X$n-lock" "/tmp/.X11-unix/X$n"
    Xvfb ":$n" -screen 0 "${x_size[$u]}x24" -fbdir "$run/x/$u" -br -nolisten tcp -noreset \
      >>"$dir/errors.log" 2>&1 &
    echo $! >"$dir/pid"
    return
  fi
  local xs=${unit_x[$u]} args=(--data "$dir/data" --quiet --fps 60 --status --name "$u" --title "$u"
    --position "${unit_pos[$u]}")
  local env=(env "DISPLAY=${x_display[$xs]}" LP_NUM_THREADS=0)
  case ${unit_kind[$u]} in
    server | client)
      nsenter -t "${host_ns[$u]}" -n -- setpriv --bounding-set=-dac_override,-dac_read_search -- "${env[@]}" \
        "$program" "${args[@]}" >>"$dir/console.log" 2>>"$dir/errors.log" &
      ;;
    wine)
      args=(--data "Z:${dir//\//\\}\\data" "${args[@]:2}")
      nsenter -t "${host_ns[$u]}" -n -- "${env[@]}" "$root/scripts/wine-run.sh" "$wine_template" "$windows_exe" \
        "${args[@]}" >>"$dir/console.log" 2>>"$dir/errors.log" &
      ;;
    arm)
      nsenter -t "${host_ns[$u]}" -n -- "${env[@]}" GALLIUM_DRIVER=softpipe qemu-aarch64-static -L / "$arm_program" \
        "${args[@]}" >>"$dir/console.log" 2>>"$dir/errors.log" &
      ;;
  esac
  echo $! >"$dir/pid"
}
x_up() {  # X server unit: true once its display answers
  DISPLAY=${x_display[$1]} xdpyinfo >/dev/null 2>&1
}
supervise() {  # unit: starts it, and again 5 s after it ends, until the run stops
  local u=$1 pid st
  while [ ! -e "$run/stop" ]; do
    launch "$u"
    pid=$(cat "$run/units/$u/pid")
    echo "$(now) start $u $pid" >>"$run/exits.tsv"
    wait "$pid"
    st=$?
    echo "$(now) exit $u $st" >>"$run/exits.tsv"
    for _ in $(seq 50); do
      [ -e "$run/stop" ] && break
      sleep 0.1
    done
  done
}
start_unit() {
  supervise "$1" 2>>"$run/supervisor.log" &
  started+=("$!")
}
unit_pid() { cat "$run/units/$1/pid" 2>/dev/null; }
wait_until() {  # seconds command...: polls the command until it succeeds
  local limit=$1
  shift
  local end=$((SECONDS + limit))
  while [ $SECONDS -lt $end ]; do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

for xs in "${xservers[@]}"; do start_unit "$xs"; done
for xs in "${xservers[@]}"; do
  wait_until 20 x_up "$xs" || { echo "chaos: the X server $xs did not start" >&2; exit 1; }
done
for u in "${units[@]}"; do
  [ "${unit_kind[$u]}" = x ] || start_unit "$u"
done
"$watch" watch "$run" $((bound - 60)) 2>>"$run/watch/errors.log" &
watch_pid=$!
started+=("$watch_pid")
steady() { [ "$(cut -c1 "$run/watch/steady" 2>/dev/null)" = 1 ]; }
# Wine makes its prefix on the first start; a window under qemu takes a while.
first_wait=60
[ "$wine" -gt 0 ] && first_wait=180
if ! wait_until "$first_wait" steady; then
  echo "chaos: the room did not come up in step within $first_wait s: $(cat "$run/watch/steady" 2>/dev/null)" >&2
  exit 1
fi
event run start -
say "room up: server, ${#native_clients[@]} clients, $wine Wine, $arm ARM, ${#xservers[@]} X servers; run in $run"

# The faults. Each logs its start and its clear; hold is how long it stays.
pick() { local a=("$@"); echo "${a[RANDOM % ${#a[@]}]}"; }
held() { sleep "$hold"; }
# The server's link through a vde hub and wirefilter: delay, jitter, duplicates.
wire_on() {  # wirefilter options...
  local w=$run/wire
  mkdir -p "$w"
  in_ns "$switch" sh -c "ip tuntap add dev cwa mode tap && ip tuntap add dev cwb mode tap &&
    ip link add cwbr type bridge && ip link set cwbr up &&
    ip link set ch0 nomaster && ip link set ch0 master cwbr &&
    ip link set cwa master cwbr up && ip link set cwb master clbr0 up"
  in_ns "$switch" vde_switch --daemon --hub --tap cwa --sock "$w/sw" --pidfile "$run/vde.pid" \
    </dev/null >>"$w/vde.log" 2>&1
  # Its console reads standard input: a bounded sleep keeps that open for the fault.
  nsenter -t "$switch" -n -- wirefilter -v "$w/sw:tap://cwb" --pidfile "$run/wirefilter.pid" "$@" \
    < <(exec sleep $((hold + 60))) >>"$w/wirefilter.log" 2>&1 &
  started+=("$!")
  wait_until 5 test -s "$run/wirefilter.pid"
}
wire_off() {
  [ -f "$run/wirefilter.pid" ] && kill -TERM "$(cat "$run/wirefilter.pid")" 2>/dev/null
  [ -f "$run/vde.pid" ] && kill -TERM "$(cat "$run/vde.pid")" 2>/dev/null
  rm -f "$run/wirefilter.pid" "$run/vde.pid"
  in_ns "$switch" sh -c "ip link set ch0 nomaster; ip link set ch0 master clbr0;
    ip link del cwbr; ip link del cwa; ip link del cwb" 2>/dev/null
}
send_from_intruder() {  # group port rate kind
  "$watch" send "${host_ns[intruder]}" "$1" "$2" "$3" "$hold" "$4" &
  local pid=$!
  started+=("$pid")
  wait "$pid"
}
cgroup="" cgroup_home=""
fault() {  # kind
  local kind=$1 c pid xs
  case $kind in
    link-down)
      c=$(pick "${native_clients[@]}")
      event "$kind" start "$c"
      in_ns "${host_ns[$c]}" ip link set cl0 down
      held
      # What a machine's network set-up does when its link comes back: the route again.
      in_ns "${host_ns[$c]}" sh -c "ip link set cl0 up && ip route replace 224.0.0.0/4 dev cl0"
      event "$kind" clear "$c"
      ;;
    bridge-down)
      event "$kind" start bridge
      in_ns "$switch" ip link set clbr0 down
      held
      in_ns "$switch" ip link set clbr0 up
      event "$kind" clear bridge
      ;;
    server-kill)
      pid=$(unit_pid server)
      event "$kind" start server
      kill -KILL "$pid"
      # Cleared when the supervisor has started it again.
      wait_until 30 sh -c "[ \"\$(cat '$run/units/server/pid')\" != $pid ]"
      event "$kind" clear server
      ;;
    server-stop)
      pid=$(unit_pid server)
      event "$kind" start server
      kill -STOP "$pid"
      held
      kill -CONT "$pid"
      event "$kind" clear server
      ;;
    loss)
      # On the bridge, as a bad cable or switch port loses frames: the server's sends succeed.
      event "$kind" start server-link
      in_ns "$switch" nft -f - <<'EOF'
table bridge chaos {
  chain pass {
    type filter hook forward priority 0; policy accept;
    iifname "ch0" numgen random mod 100 < 30 drop
  }
}
EOF
      held
      in_ns "$switch" nft delete table bridge chaos
      event "$kind" clear server-link
      ;;
    delay | reorder | duplicate)
      local opts=(-d 80+30)
      [ "$kind" = reorder ] && opts=(-N -d 20+20)
      [ "$kind" = duplicate ] && opts=(-D 30)
      wire_on "${opts[@]}"
      event "$kind" start server-link
      held
      wire_off
      event "$kind" clear server-link
      ;;
    slow)
      event "$kind" start server-link
      in_ns "${host_ns[server]}" tc qdisc add dev cl0 root tbf rate 10kbit burst 1600 latency 200ms
      held
      in_ns "${host_ns[server]}" tc qdisc del dev cl0 root
      event "$kind" clear server-link
      ;;
    junk-data)
      event "$kind" start "$group:$port"
      send_from_intruder "$group" "$port" 1000 junk
      event "$kind" clear "$group:$port"
      ;;
    junk-any)
      event "$kind" start "$group:$port"
      send_from_intruder "$group" "$port" 1000 junk-any
      event "$kind" clear "$group:$port"
      ;;
    junk-status)
      event "$kind" start "$status_group:$status_port"
      send_from_intruder "$status_group" "$status_port" 1000 status
      event "$kind" clear "$status_group:$status_port"
      ;;
    forger)
      event "$kind" start "${host_addr[intruder]}"
      send_from_intruder "$group" "$port" 60 record=255,0,0
      event "$kind" clear "${host_addr[intruder]}"
      ;;
    xkill)
      xs=$(pick "${client_x[@]}")
      pid=$(unit_pid "$xs")
      event "$kind" start "$xs"
      kill -KILL "$pid"
      wait_until 30 sh -c "[ \"\$(cat '$run/units/$xs/pid')\" != $pid ]"
      wait_until 20 x_up "$xs"
      event "$kind" clear "$xs"
      ;;
    client-stop)
      c=$(pick "${native_clients[@]}")
      pid=$(unit_pid "$c")
      event "$kind" start "$c"
      kill -STOP "$pid"
      held
      kill -CONT "$pid"
      event "$kind" clear "$c"
      ;;
    folder)
      # Unreadable while the instance starts again: the supervisor's starts fail (status 2)
      # until the folder can be read.
      c=$(pick "${native_clients[@]}")
      pid=$(unit_pid "$c")
      event "$kind" start "$c"
      chmod 000 "$run/units/$c/data"
      kill -TERM "$pid"
      wait_until 30 sh -c "[ \"\$(cat '$run/units/$c/pid')\" != $pid ]"
      sleep 1
      chmod 755 "$run/units/$c/data"
      event "$kind" clear "$c"
      ;;
    memory)
      # This kernel has the memory controller on cgroup v1 (no memory.high): the instance
      # goes into a cgroup of its own, below the run's own, whose limit is held 4 MB above
      # what it and a process allocating beside it use (what the instance used before stays
      # charged where it was: this kernel moves no charges).
      c=$(pick "${native_clients[@]}")
      pid=$(unit_pid "$c")
      cgroup_home=/sys/fs/cgroup/memory$(awk -F: '$2 == "memory" { print $3 }' /proc/self/cgroup)
      cgroup=$cgroup_home/chaos-$$
      event "$kind" start "$c"
      if mkdir -p "$cgroup" 2>/dev/null && echo "$pid" >"$cgroup/cgroup.procs"; then
        local use
        use=$(cat "$cgroup/memory.usage_in_bytes")
        echo $((use + 68 * 1048576)) >"$cgroup/memory.limit_in_bytes"
        sh -c "echo \$\$ >'$cgroup/cgroup.procs'; echo 1000 >/proc/\$\$/oom_score_adj; exec '$watch' hog 67 $hold" &
        local hog=$!
        started+=("$hog")
        wait "$hog"
        echo "$(now) memory $c limit $(cat "$cgroup/memory.limit_in_bytes") peak" \
          "$(cat "$cgroup/memory.max_usage_in_bytes") limit-hits $(cat "$cgroup/memory.failcnt")" >>"$run/notes.tsv"
        echo -1 >"$cgroup/memory.limit_in_bytes"
        for p in $(cat "$cgroup/cgroup.procs"); do echo "$p" >"$cgroup_home/cgroup.procs"; done
        rmdir "$cgroup"
      else
        echo "chaos: no memory cgroup for the instance; memory pressure left out" >&2
        rmdir "$cgroup" 2>/dev/null
        held
      fi
      cgroup=""
      event "$kind" clear "$c"
      ;;
  esac
}

order=()
round() {  # a seeded shuffle of the wanted kinds
  local a=("${faults_wanted[@]}") i j t
  for ((i = ${#a[@]} - 1; i > 0; i--)); do
    j=$((RANDOM % (i + 1)))
    t=${a[i]} a[i]=${a[j]} a[j]=$t
  done
  order=("${a[@]}")
}
deadline=$((SECONDS + minutes * 60))
count=0
while :; do
  round
  for kind in "${order[@]}"; do
    [ -z "$short" ] && [ $SECONDS -ge $deadline ] && break 2
    count=$((count + 1))
    say "fault $count: $kind"
    fault "$kind"
    sleep "$calm"
    # The next fault waits for the room to be in step again (or 30 s): each is measured alone.
    wait_until 30 steady || say "not every screen in step 30 s after $kind: $(cat "$run/watch/steady")"
  done
  [ -n "$short" ] && break
done
sleep 3
event run end -
touch "$run/stop"
say "$count faults; stopping the room"
kill -TERM "$watch_pid" 2>/dev/null
wait "$watch_pid" 2>/dev/null
for u in "${units[@]}"; do
  pid=$(unit_pid "$u")
  [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null
done
sleep 1
"$watch" report "$run"
status=$?
say "report: $run/report.md"
exit $status
