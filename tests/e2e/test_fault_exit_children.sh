#!/usr/bin/env bash
# No child outlives the program: a squashfs image mounted with squashfuse, whose server is
# then stopped, holds a listing (during a Refresh) or the look helper (while the list is
# loaded) with probeTimeout at 30 s, so the child is stuck when the program gets SIGTERM,
# SIGINT, SIGHUP or SIGKILL. The program ends with the signal's own status, and within a
# few seconds each child it had is gone too, while the mount is still stopped: none is
# left with the program as its parent, nor handed on to another.

# A private mount namespace, so that a failed run leaves no mount behind.
if [ "$(id -u)" = 0 ] && [ -z "${TARNIVO_EXIT_NS:-}" ] && unshare -m true 2>/dev/null; then
  TARNIVO_EXIT_NS=1 exec unshare -m --propagation private bash "$0" "$@"
fi

. "$(dirname "$0")/fault_lib.sh"

# The leak check at exit stops every thread first, which a killed program never reaches.
if [ -n "${TARNIVO_SANITIZED:-}" ]; then export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"; fi

. "$(dirname "$0")/dead_host_lib.sh"

start_x
loaded=$(make_drive cd1 loaded 3)
printf '%s\n' "$loaded" "$DEAD" >"$(resource_file)"

children() { ps -o pid=,args= --ppid "$TARNIVO_PID" 2>/dev/null || true; }
# stuck_child PATTERN: a child of the program whose command line matches.
stuck_child() { children | grep -E -- "$1" >/dev/null; }
# ended PID: no such process, or one that has ended and waits to be reaped.
ended() { [ ! -e "/proc/$1" ] || [ "$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1)" = Z ]; }
all_ended() { local p; for p in "$@"; do ended "$p" || return 1; done; }

# SIGNAL | STATUS | when: refresh (a listing is stuck) or load (the look helper is)
cases=(
  "TERM|143|refresh"
  "INT|130|refresh"
  "HUP|129|refresh"
  "KILL|137|refresh"
  "TERM|143|load"
  "KILL|137|load"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r sig status when <<<"$entry"
  what="SIG$sig during the $when"
  note "$what"
  if [ "$when" = refresh ]; then
    # A background job starts with SIGINT ignored: env gives it its default back.
    fault_start env --default-signal=INT "$TARNIVO_BIN" -xrm '*probeTimeout: 30'
    wait_for 20 rows_are 2 || fail "$what: $(visible_rows) rows shown, expected 2"
    wait_for 20 eval '[ "$(row_label 2)" = "$DEAD  (Volume 7)" ]' || fail "$what: row 2 shows '$(row_label 2)'"
    kill_host
    focus_window "$WIN"
    xdotool keydown Alt_L
    xdotool key e
    xdotool keyup Alt_L
    xdotool key r
    wait_for 20 stuck_child "^ *[0-9]+ (/usr/bin/)?ls -lH -- $DEAD\$" || fail "$what: no listing of $DEAD under way: $(children)"
  else
    kill_host
    fault_start env --default-signal=INT "$TARNIVO_BIN" -xrm '*probeTimeout: 30'
    wait_for 20 stuck_child "tarnivo-look" || fail "$what: no look helper under way: $(children)"
  fi
  mapfile -t pids < <(children | awk '{ print $1 }')
  note "$what: children $(children | tr '\n' '|')"
  kill -"$sig" "$TARNIVO_PID"
  wait_exit 10
  [ "$EXIT_STATUS" = "$status" ] || fail "$what: exit status $EXIT_STATUS, expected $status"
  [ ! -s "$E2E_TMP/stdout" ] || fail "$what: the program printed '$(cat "$E2E_TMP/stdout")'"
  wait_for 5 all_ended "${pids[@]}" ||
    fail "$what: children left: $(for p in "${pids[@]}"; do ended "$p" || ps -o pid=,ppid=,stat=,args= -p "$p"; done)"
  revive_host
done
