#!/usr/bin/env bash
# Fifty heartbeats against a dead host on the network rig: host delta's two drives stop
# answering (its packets are dropped) beside a live host. Each of delta's paths keeps one
# stuck look, however many beats go by, and the program's descriptors and threads do not
# grow; the live host's row goes on following its drive meanwhile, and the window answers.
. "$(dirname "$0")/remote_lib.sh"

POLL=1    # pollInterval, seconds
BOUND=2   # probeTimeout, seconds
BEATS=50

netrig_host alpha cd 3
netrig_host delta cd 4
netrig_drive delta cdrom2 empty
netrig_up
A=$(netrig_path alpha); D1=$(netrig_path delta); D2=$(netrig_path delta cdrom2)
start_x

printf '%s\n' "$A" "$D1" "$D2" >"$(resource_file)"
start_piped -xrm "*probeTimeout: $BOUND" -xrm "*pollInterval: $POLL" -geometry 700x400
expect_rows 20 1 loaded "$A  (Volume 3)" 2 loaded "$D1  (Volume 4)" 3 empty "$D2"

netrig_fault delta drop
expect_rows $((POLL + BOUND + 10)) 2 invalid "$D1  (not answering)" 3 invalid "$D2  (not answering)"
# fewest_fds: the program's descriptors between beats (a beat at alpha under way holds a
# few for a moment): the fewest of a few readings over two seconds.
fewest_fds() {
  local n least=
  for _ in 1 2 3 4 5 6 7 8; do
    n=$(usage "$TARNIVO_PID" | cut -d' ' -f3)
    [ -z "$least" ] || [ "$n" -lt "$least" ] && least=$n
    sleep 0.25
  done
  echo "$least"
}
read -r kids0 threads0 _ <<<"$(usage "$TARNIVO_PID")"
fds0=$(fewest_fds)
note "with delta dead: $kids0 children, $threads0 threads, $fds0 descriptors"
T0=$(now_ms)
# stuck_on PATH: how many of the program's children list PATH (the volume files are read
# by the look helper, which a path that does not list is never handed to).
stuck_on() {
  local c n=0
  for c in $(descendants "$TARNIVO_PID"); do
    netrig_ended "$c" && continue
    tr '\0' ' ' <"/proc/$c/cmdline" 2>/dev/null | grep -qxF -- "/usr/bin/ls -lH -- $1 " && n=$((n + 1))
  done
  echo "$n"
}
max1=0 max2=0
while [ $(( $(now_ms) - T0 )) -lt $(( BEATS * POLL * 1000 + 500 )) ]; do
  n1=$(stuck_on "$D1"); n2=$(stuck_on "$D2")
  [ "$n1" -gt "$max1" ] && max1=$n1
  [ "$n2" -gt "$max2" ] && max2=$n2
  sleep 0.5
done
note "over $BEATS beats: at most $max1 look(s) at $D1 and $max2 at $D2"
[ "$max1" -le 1 ] && [ "$max2" -le 1 ] || fail "a dead path had more than one look: $(describe_descendants "$TARNIVO_PID")"
read -r kids threads _ <<<"$(usage "$TARNIVO_PID")"
fds=$(fewest_fds)
note "after $BEATS beats: $kids children, $threads threads, $fds descriptors"
[ "$kids" -le 3 ] || fail "$kids children after $BEATS beats of two dead paths (one stuck look each, and maybe a beat at alpha): $(describe_descendants "$TARNIVO_PID")"
[ "$threads" -le "$threads0" ] || fail "threads grew from $threads0 to $threads over $BEATS beats"
[ "$fds" -le $((fds0 + 2)) ] || fail "descriptors grew from $fds0 to $fds over $BEATS beats: $(ls -l /proc/"$TARNIVO_PID"/fd)"
answers || fail "the window does not answer"
expect_rows 5 1 loaded "$A  (Volume 3)" 2 invalid "$D1  (not answering)" 3 invalid "$D2  (not answering)"
[ "$(count_windows 'Tarnivo message')" = 0 ] || fail "a message dialog came up"
[ ! -s "$E2E_TMP/stdout" ] && [ ! -s "$E2E_TMP/stderr" ] ||
  fail "the program wrote: $(cat "$E2E_TMP/stdout" "$E2E_TMP/stderr")"

# Revived, both rows show their drives again by themselves.
netrig_revive delta
expect_rows 30 2 loaded "$D1  (Volume 4)" 3 empty "$D2"
click_widget '*buttonArea.Cancel'
wait_exit 20
[ "$EXIT_STATUS" = 0 ] || fail "Cancel ended with $EXIT_STATUS"
[ "$(cat "$E2E_TMP/stdout")" = 0 ] || fail "Cancel printed '$(cat "$E2E_TMP/stdout")'"
