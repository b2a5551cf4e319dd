#!/usr/bin/env bash
# What the live window costs at rest: an idle window with 20 local entries and no mount
# change starts no program at all (strace -f -e trace=execve over a minute); with 20
# remote entries at the default pollInterval, the program and its children spend less than
# 1 % of one core (its own and its collected children's CPU time from /proc over two
# minutes), and the X server, which sees no change, gets no request from it (every request
# on its connection is logged by an xtrace proxy). The remote entries are local directories
# under hostsPrefix: each beat then does all that the program does for a remote drive; what
# the network file system spends is not the program's.
# Run it in a mount namespace of its own (run-bench.sh does): a mount that another program
# makes on the machine is a mount change, and has the local entries looked at.
# Usage: live_cost.sh BUILD_DIR (on a display: run-bench.sh runs it); LIVE_IDLE_SECONDS and
# LIVE_REMOTE_SECONDS shorten or lengthen the two watches. Ends with 1 when a goal is missed.
set -uo pipefail
build=$(cd "${1:-build}" && pwd)
tarnivo=$build/tarnivo
idle_s=${LIVE_IDLE_SECONDS:-60}
remote_s=${LIVE_REMOTE_SECONDS:-120}
[ -n "${DISPLAY:-}" ] || { echo "live_cost: no DISPLAY" >&2; exit 2; }
for tool in strace xtrace xdotool; do
  command -v "$tool" >/dev/null || { echo "live_cost: $tool is missing (scripts/install-deps installs it)" >&2; exit 2; }
done

scratch=$(mktemp -d /tmp/tarnivo-live-bench-XXXXXX)
pids=()
lock=
cleanup() {
  local p
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
  wait 2>/dev/null
  [ -n "$lock" ] && rm -f "$lock" "/tmp/.X11-unix/X${lock#/tmp/.X}" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
status=0

# drives DIR: 20 drives in DIR, every other one a loaded CD with its volume file.
drives() {
  local i d
  for i in $(seq 1 20); do
    d="$1/h$i/cdrom"
    mkdir -p "$d"
    if [ $((i % 2)) = 1 ]; then head -c 8192 /dev/zero >"$d/data"; echo "$i" >"$d/IM"; fi
    echo "$d"
  done
}

# start HOME DISPLAY ARGS...: the program with that home on that display; sets prog.
start() {
  local home=$1 disp=$2; shift 2
  HOME=$home TARNIVO=1 DISPLAY=$disp "$@" >/dev/null 2>&1 &
  prog=$!
  pids+=("$prog")
  local n
  for n in $(seq 200); do
    DISPLAY=$disp xdotool search --onlyvisible --name '^Tarnivo$' >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "live_cost: no Tarnivo window" >&2
  exit 2
}

# ---- an idle window with 20 local entries ------------------------------------------------------
home="$scratch/local"
mkdir -p "$home"
drives "$home/drives" >"$home/.tarnivoresource"
start "$home" "$DISPLAY" strace -f --seccomp-bpf -qq -e trace=execve -o "$scratch/execs" "$tarnivo"
sleep 2
before=$(grep -c 'execve(' "$scratch/execs")
sleep "$idle_s"
after=$(grep -c 'execve(' "$scratch/execs")
kill -TERM "$prog" 2>/dev/null
started=$((after - before))
printf 'Idle window, 20 local entries, no mount change, %d s: %d programs started (goal: 0)%s\n' \
  "$idle_s" "$started" "$([ "$started" = 0 ] || echo "  MISSED")"
[ "$started" = 0 ] || status=1

# ---- 20 remote entries on the heartbeat --------------------------------------------------------
for n in $(shuf -i 2000-29999 -n 50); do
  lock=/tmp/.X$n-lock
  [ -e "/tmp/.X11-unix/X$n" ] && { lock=; continue; }
  if (set -C; printf '%10d\n' $$ >"$lock") 2>/dev/null; then break; fi
  lock=
done
[ -n "$lock" ] || { echo "live_cost: no free display number for xtrace" >&2; exit 2; }
proxy=":${lock#/tmp/.X}"
proxy=${proxy%-lock}
xtrace -n -k -d "$DISPLAY" -D "$proxy" -o "$scratch/requests" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 200); do [ -S "/tmp/.X11-unix/X${proxy#:}" ] && break; sleep 0.1; done

home="$scratch/remote"
mkdir -p "$home"
drives "$home/hosts" >"$home/.tarnivoresource"
start "$home" "$proxy" "$tarnivo" -xrm "*hostsPrefix: $home/hosts/"
sleep 3
ticks() { awk '{ print $14 + $15 + $16 + $17 }' "/proc/$prog/stat"; }
t0=$(ticks)
r0=$(grep -c 'Request(' "$scratch/requests")
s0=$(date +%s%N)
sleep "$remote_s"
t1=$(ticks)
r1=$(grep -c 'Request(' "$scratch/requests")
s1=$(date +%s%N)
kill -TERM "$prog" 2>/dev/null
hz=$(getconf CLK_TCK)
share=$(awk -v t=$((t1 - t0)) -v hz="$hz" -v ns=$((s1 - s0)) 'BEGIN { printf "%.2f", 100 * t / hz / (ns / 1e9) }')
printf '20 remote entries, pollInterval 10 s, %d s: the program and its children used %s %% of one core (goal: below 1 %%)%s\n' \
  "$remote_s" "$share" "$(awk -v s="$share" 'BEGIN { if (s >= 1) print "  MISSED" }')"
awk -v s="$share" 'BEGIN { exit !(s >= 1) }' && status=1
requests=$((r1 - r0))
printf '20 remote entries, nothing changed, %d s: %d X requests (goal: 0)%s\n' \
  "$remote_s" "$requests" "$([ "$requests" = 0 ] || echo "  MISSED")"
[ "$requests" = 0 ] || status=1
exit $status
