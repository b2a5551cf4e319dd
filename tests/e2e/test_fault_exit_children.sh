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

for tool in squashfuse mksquashfs; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is missing (scripts/install-deps installs it)"; exit 77; }
done
[ -r /dev/fuse ] && [ -w /dev/fuse ] || { echo "SKIPPED: /dev/fuse cannot be opened here"; exit 77; }
# The leak check at exit stops every thread first, which a killed program never reaches.
if [ -n "${TARNIVO_SANITIZED:-}" ]; then export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"; fi

HOSTS="$E2E_TMP/hosts"
HOST="$HOSTS/deadhost"
DEAD="$HOST/cdrom"
mkdir -p "$E2E_TMP/image/cdrom" "$HOST"
printf '7\n' >"$E2E_TMP/image/cdrom/IM"
head -c 8192 /dev/urandom >"$E2E_TMP/image/cdrom/data"  # a few blocks: "total" is not 0
mksquashfs "$E2E_TMP/image" "$E2E_TMP/host.sqfs" -quiet -noappend >/dev/null

SERVER_PID=
mount_cleanup() {
  if [ -n "$SERVER_PID" ]; then
    kill -CONT "$SERVER_PID" 2>/dev/null || true
    fusermount -u "$HOST" 2>/dev/null || fusermount3 -u "$HOST" 2>/dev/null || umount -l "$HOST" 2>/dev/null || true
    kill "$SERVER_PID" 2>/dev/null || true
  fi
}
trap 'mount_cleanup; e2e_cleanup' EXIT

# No caching in the kernel: each look under the mount asks the server.
squashfuse -f -o entry_timeout=0,attr_timeout=0,negative_timeout=0 "$E2E_TMP/host.sqfs" "$HOST" &
SERVER_PID=$!
mounted() { [ "$(stat -c %d "$HOST")" != "$(stat -c %d "$HOSTS")" ]; }
wait_for 20 mounted || fail "squashfuse did not mount the image"

all_stopped() {
  local t s
  for t in /proc/"$SERVER_PID"/task/*/stat; do
    s=$(sed 's/.*) //' "$t" | cut -c1)
    [ "$s" = T ] || [ "$s" = t ] || return 1
  done
}
kill_host() { kill -STOP "$SERVER_PID"; wait_for 10 all_stopped || fail "the server did not stop"; }
revive_host() { kill -CONT "$SERVER_PID"; }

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
    wait_for 20 stuck_child "^ *[0-9]+ (/usr/bin/)?ls -l -- $DEAD\$" || fail "$what: no listing of $DEAD under way: $(children)"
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
