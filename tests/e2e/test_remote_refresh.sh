#!/usr/bin/env bash
# Refresh against dead hosts on a real network: delta (packets dropped) and omega (link
# down) have three entries each beside a live host. A Refresh takes about one bound, not
# six: the looks at the six dead entries wait together. Fifty more Refreshes while they
# stay dead leave no more than one stuck look per distinct path: the program's children,
# threads and descriptors, counted from /proc, do not grow. Revived, delta shows its CDs
# with their volumes at the next Refresh once its stuck looks have ended; Done with omega
# still dead ends at once and writes the list as it was.
. "$(dirname "$0")/remote_lib.sh"

BOUND=3   # probeTimeout, seconds
ARGS=(-xrm "*probeTimeout: $BOUND" -geometry 600x600 "${NO_LIVE[@]}")  # tall enough for every row

netrig_host alpha cd 3
netrig_host delta cd 4
netrig_drive delta cdrom2 cd 5
netrig_drive delta cdrom3 empty
netrig_host omega cd 6
netrig_drive omega cdrom2 empty
netrig_drive omega cdrom3 cd 7
netrig_up
A=$(netrig_path alpha)
D1=$(netrig_path delta); D2=$(netrig_path delta cdrom2); D3=$(netrig_path delta cdrom3)
O1=$(netrig_path omega); O2=$(netrig_path omega cdrom2); O3=$(netrig_path omega cdrom3)
start_x

printf '%s\n' "$A" "$D1" "$D2" "$D3" "$O1" "$O2" "$O3" >"$(resource_file)"
cp "$(resource_file)" "$E2E_TMP/original"
start_piped "${ARGS[@]}"
wait_for 30 rows_are 7 || fail "$(visible_rows) rows shown, expected 7"
LIVE=(1 loaded "$A  (Volume 3)")
DELTA_LIVE=(2 loaded "$D1  (Volume 4)" 3 loaded "$D2  (Volume 5)" 4 empty "$D3")
DELTA_DEAD=(2 invalid "$D1  (not answering)" 3 invalid "$D2  (not answering)" 4 invalid "$D3  (not answering)")
OMEGA_LIVE=(5 loaded "$O1  (Volume 6)" 6 empty "$O2" 7 loaded "$O3  (Volume 7)")
OMEGA_DEAD=(5 invalid "$O1  (not answering)" 6 invalid "$O2  (not answering)" 7 invalid "$O3  (not answering)")
expect_rows 20 "${LIVE[@]}" "${DELTA_LIVE[@]}" "${OMEGA_LIVE[@]}"
read -r kids0 threads0 fds0 <<<"$(usage "$TARNIVO_PID")"
note "with every host alive: $kids0 children, $threads0 threads, $fds0 descriptors"
[ "$kids0" = 0 ] || note "the children: $(describe_descendants "$TARNIVO_PID")"

# ---- two hosts die: one Refresh, about one bound ----------------------------------------------
netrig_fault delta drop
netrig_fault omega down
netrig_blocks "$D1" 1 && netrig_blocks "$O3" 1 || fail "a look at a dead host did not block"
T0=$(now_ms)
refresh
expect_rows $((6 * BOUND + 20)) "${LIVE[@]}" "${DELTA_DEAD[@]}" "${OMEGA_DEAD[@]}"
took=$(( $(now_ms) - T0 ))
note "Refresh with six dead entries took $took ms (bound $BOUND s)"
# Six looks one after another take six bounds; the time to one bound is the benchmarks'
# to measure. Beside the whole suite, reading the rows back has taken seconds of its own.
[ "$took" -lt $((5 * BOUND * 1000)) ] ||
  fail "Refresh took $took ms with six dead entries: their looks waited one after another"
answers || fail "the window does not answer after the Refresh"

# ---- fifty more: nothing piles up ---------------------------------------------------------------
read -r kids1 threads1 fds1 <<<"$(usage "$TARNIVO_PID")"
note "after one Refresh against the dead hosts: $kids1 children, $threads1 threads, $fds1 descriptors"
T0=$(now_ms)
for n in $(seq 1 50); do
  refresh
  [ $(( $(now_ms) - T0 )) -lt 240000 ] || fail "50 Refreshes took over 4 minutes: each waits on the stuck looks ($n done)"
done
expect_rows 20 "${LIVE[@]}" "${DELTA_DEAD[@]}" "${OMEGA_DEAD[@]}"
answers || fail "the window does not answer after 50 Refreshes"
read -r kids51 threads51 fds51 <<<"$(usage "$TARNIVO_PID")"
note "50 Refreshes took $(( $(now_ms) - T0 )) ms; then $kids51 children, $threads51 threads, $fds51 descriptors"
[ "$kids51" -le $((kids0 + 6)) ] || fail "$kids51 children after 50 Refreshes of six dead paths: $(describe_descendants "$TARNIVO_PID")"
[ "$threads51" -le $((threads1 + 2)) ] || fail "threads grew from $threads1 to $threads51 over 50 Refreshes"
[ "$fds51" -le $((fds1 + 2)) ] || fail "descriptors grew from $fds1 to $fds51 over 50 Refreshes: $(ls -l /proc/"$TARNIVO_PID"/fd)"
[ "$fds51" -le $((fds0 + 2 * 6 + 2)) ] || fail "$fds51 descriptors against $fds0 with every host alive"

# ---- delta revived: its CDs and volumes at the next Refresh ------------------------------------------
# Each drive has a connection of its own, which carries on at its own next retry: the
# Refresh comes once every one answers a look of the test's own, and the program's looks
# stuck on them have ended (until then a path still counts as not answering).
netrig_revive delta
for d in "$D1" "$D2" "$D3"; do
  netrig_answers "$d" 20 || fail "the revived host does not answer a look at $d"
done
live_kids_at_most() { [ "$(usage "$TARNIVO_PID" | cut -d' ' -f1)" -le "$1" ]; }
wait_for 20 live_kids_at_most $((kids0 + 3)) ||
  fail "the looks stuck on the revived host are still there: $(describe_descendants "$TARNIVO_PID")"
refresh
expect_rows $((BOUND + 20)) "${LIVE[@]}" "${DELTA_LIVE[@]}" "${OMEGA_DEAD[@]}"

# ---- Done, omega still dead ---------------------------------------------------------------------------
T0=$(now_ms)
focus_window "$WIN"
xdotool key ctrl+c
ended_in_time Done 5
[ "$EXIT_STATUS" = 7 ] || fail "Done: exit status $EXIT_STATUS, expected 7"
cmp -s "$E2E_TMP/original" "$(resource_file)" ||
  fail "Done did not write the list as it was: $(diff "$E2E_TMP/original" "$(resource_file)")"
netrig_blocks "$O1" 1 || fail "omega came back to life: the test proves nothing"
