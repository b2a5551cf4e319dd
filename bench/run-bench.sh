#!/usr/bin/env bash
# Runs every benchmark of a build directory: "make bench" calls it under a private X
# server (scripts/with-xvfb). Everything that shows a window runs twice: without a window
# manager, then under mwm, started here on the same server. Each benchmark prints its
# figures beside their goals; the script ends with status 1 when a goal is missed, 2 when
# a benchmark cannot run.
# Usage: run-bench.sh [BUILD_DIR]
set -uo pipefail
build=$(cd "${1:-build}" && pwd)
[ -n "${DISPLAY:-}" ] || { echo "run-bench: no DISPLAY: run it through scripts/with-xvfb" >&2; exit 2; }
# One environment for the program's listings and the bare ones: the program runs its
# listings in the POSIX locale.
export LC_ALL=C

# Peak and private memory against the same start-up done in C.
hwm_goal=1.20
anon_goal=1.30

status=0
run() {
  "$@"
  local rc=$?
  case $rc in
    0|77) ;;
    1) status=$(( status > 1 ? status : 1 )) ;;
    *) echo "run-bench: $* failed with status $rc" >&2; status=2 ;;
  esac
}
# In a mount namespace of its own where that is allowed, so that no mount can outlive it.
private_mounts() {
  if unshare -m --propagation private true 2>/dev/null; then
    unshare -m --propagation private "$@"
  else
    "$@"
  fi
}

bin=$build/bench
# The yardsticks' own programs: the same work in C, and its minimal look helper.
same=(--same-work "$bin/tarnivo_bench_same_work" --bare-look "$bin/tarnivo_bench_look")
pass() {  # $1: million-runs
  run "$bin/tarnivo_bench_refresh" --tarnivo "$build/tarnivo" "${same[@]}"
  run private_mounts "$bin/tarnivo_bench_refresh" --dead --tarnivo "$build/tarnivo" "${same[@]}"
  run private_mounts "$bin/tarnivo_bench_startup" --tarnivo "$build/tarnivo" "${same[@]}" \
    --minimal "$bin/tarnivo_bench_minimal" --access "$bin/tarnivo_bench_access" --million-runs "$1" \
    --hwm-goal $hwm_goal --anon-goal $anon_goal
}

echo "== Without a window manager"
pass 3
# The live window at rest, where no mount of another program reaches it: no window manager
# needed.
run private_mounts bash "$(dirname "$0")/live_cost.sh" "$build"

echo "== Under mwm"
mwm >/dev/null 2>&1 &
wm=$!
# The window manager goes with SIGKILL, as in with-xvfb: its handler of SIGTERM can hang.
trap 'kill -KILL $wm 2>/dev/null; wait $wm 2>/dev/null' EXIT
for _ in $(seq 100); do
  xprop -root _MOTIF_WM_INFO 2>/dev/null | grep -q window && break
  sleep 0.1
done
sleep 0.5  # mwm reads its resources and manages the root after it announces itself
pass 0

[ $status -eq 0 ] && echo "All goals met." || echo "run-bench: a goal was missed or a benchmark failed (status $status)."
exit $status
