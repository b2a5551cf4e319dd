#!/usr/bin/env bash
# Runs every benchmark of a build directory: "make bench" calls it under a private X
# server (scripts/with-xvfb). Each benchmark prints its figures and its ratio against the
# target; the script ends with status 1 when a target is missed, 2 when one cannot run.
# Usage: run-bench.sh [BUILD_DIR]
set -uo pipefail
build=$(cd "${1:-build}" && pwd)
[ -n "${DISPLAY:-}" ] || { echo "run-bench: no DISPLAY: run it through scripts/with-xvfb" >&2; exit 2; }
# One environment for the program's listings and the bare ones: the program runs its
# listings in the POSIX locale.
export LC_ALL=C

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

bin=$build/bench
echo "== In-process, against the real widgets"
run "$bin/tarnivo_bench_refresh"
echo "== The built program, started in turn with the minimal Motif program"
run "$bin/tarnivo_bench_startup" --tarnivo "$build/tarnivo" --minimal "$bin/tarnivo_bench_minimal"
echo "== In-process, one entry on a mount whose server is stopped"
# In a mount namespace of its own where that is allowed, so that no mount can outlive it.
if unshare -m --propagation private true 2>/dev/null; then
  run unshare -m --propagation private "$bin/tarnivo_bench_refresh" --dead
else
  run "$bin/tarnivo_bench_refresh" --dead
fi
[ $status -eq 0 ] && echo "All targets met." || echo "run-bench: a target was missed or a benchmark failed (status $status)."
exit $status
