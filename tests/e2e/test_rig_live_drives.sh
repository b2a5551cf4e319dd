#!/usr/bin/env bash
# Remote drives on the network rig followed by the heartbeat, with no Refresh: a CD that
# host beta mounts shows with its volume within pollInterval and a second, and empty again
# once the host has unmounted it. Host delta stops answering (its packets are dropped):
# the row shows that it does not answer, within pollInterval and
# the bound, with no dialog, no bell and nothing on the program's output; a Refresh keeps
# it so. Revived, delta shows its CD again by itself. Then, with looks that are not bounded,
# host omega dies: while the program's look at it stays stuck, clicks on another row, Add,
# typing, Return and Tab work at once, and Done ends the program at once, as ever.
. "$(dirname "$0")/remote_lib.sh"

POLL=2    # pollInterval, seconds
BOUND=5   # probeTimeout, seconds
ARGS=(-xrm "*probeTimeout: $BOUND" -xrm "*pollInterval: $POLL" -geometry 700x500)

netrig_host alpha cd 3
netrig_host beta empty
netrig_host delta cd 4
netrig_host omega cd 6
netrig_up
A=$(netrig_path alpha); B=$(netrig_path beta); D=$(netrig_path delta); O=$(netrig_path omega)
LOCAL=$(make_drive local empty)
start_x

printf '%s\n' "$A" "$B" "$D" "$O" >"$(resource_file)"
start_piped "${ARGS[@]}"
wait_for 30 rows_are 4 || fail "$(visible_rows) rows shown, expected 4"
expect_rows 20 1 loaded "$A  (Volume 3)" 2 empty "$B" 3 loaded "$D  (Volume 4)" 4 loaded "$O  (Volume 6)"
trace_mark

# shown_within MS ROW ICON LABEL: the row shows it, within MS milliseconds of T0.
shown_within() {
  local limit=$1; shift
  expect_rows 30 "$@"
  local took=$(( $(now_ms) - T0 ))
  note "row $1 showed $2 '$3' $took ms after the change"
  [ "$took" -le "$limit" ] || fail "row $1 took $took ms to show $2 '$3' (at most $limit ms)"
}

# ---- a CD goes into beta's drive, and out again -------------------------------------------
mkdir -p "$E2E_TMP/cd8"
printf '8\n' >"$E2E_TMP/cd8/IM"
head -c 8192 /dev/urandom >"$E2E_TMP/cd8/data"
mksquashfs "$E2E_TMP/cd8" "$E2E_TMP/cd8.sqfs" -quiet -noappend -no-progress >/dev/null
BETA_DRIVE=$(netrig_host_drive beta cdrom)
T0=$(now_ms)
mount -o loop,ro -t squashfs "$E2E_TMP/cd8.sqfs" "$BETA_DRIVE"
shown_within $(( (POLL + 1) * 1000 )) 2 loaded "$B  (Volume 8)"
T0=$(now_ms)
umount "$BETA_DRIVE"
shown_within $(( (POLL + 1) * 1000 )) 2 empty "$B"

# ---- delta dies: shown, not announced -------------------------------------------------------
netrig_fault delta drop
T0=$(now_ms)
shown_within $(( (POLL + BOUND + 1) * 1000 )) 3 invalid "$D  (not answering)"
expect_rows 5 1 loaded "$A  (Volume 3)" 2 empty "$B" 4 loaded "$O  (Volume 6)"
[ "$(count_windows 'Tarnivo message')" = 0 ] || fail "a message dialog came up for the dead host"
rang_bell && fail "the bell rang for the dead host"
[ ! -s "$E2E_TMP/stdout" ] || fail "the program wrote on its output: $(cat "$E2E_TMP/stdout")"
[ ! -s "$E2E_TMP/stderr" ] || fail "the program wrote on its error output: $(cat "$E2E_TMP/stderr")"
# the user's own Refresh keeps the row so
refresh
answers || fail "the window does not answer after the Refresh"
expect_rows 5 3 invalid "$D  (not answering)"

# ---- delta revived: its CD shows again by itself ---------------------------------------------
netrig_revive delta
netrig_answers "$D" 20 || fail "the revived host does not answer"
T0=$(now_ms)
expect_rows 30 3 loaded "$D  (Volume 4)"
note "revived, row 3 showed its CD again $(( $(now_ms) - T0 )) ms after the host answered"

# ---- Done: the host contract as ever -------------------------------------------------------------
click_widget '*buttonArea.Done'
wait_exit 20
[ "$EXIT_STATUS" = 7 ] || fail "Done ended with $EXIT_STATUS"
wait_for 20 pipes_closed || fail "the output pipes are still held open"
[ "$(cat "$E2E_TMP/stdout")" = 7 ] || fail "the program printed '$(cat "$E2E_TMP/stdout")'"
[ ! -s "$E2E_TMP/stderr" ] || fail "the program wrote on its error output: $(cat "$E2E_TMP/stderr")"
[ "$(cat "$(resource_file)")" = "$(printf '%s\n' "$A" "$B" "$D" "$O")" ] ||
  fail "the list file holds: $(cat "$(resource_file)")"

# ---- omega dies, its look never bounded: the window takes input at once all the while ---------
start_piped -xrm '*probeTimeout: 0' -xrm "*pollInterval: $POLL" -geometry 700x500
expect_rows 20 1 loaded "$A  (Volume 3)" 2 empty "$B" 3 loaded "$D  (Volume 4)" 4 loaded "$O  (Volume 6)"
netrig_fault omega drop
# the program's own look at omega is under way, and stuck
stuck_look() { [ "$(usage "$TARNIVO_PID" | cut -d' ' -f1)" -ge 1 ]; }
wait_for $((POLL + 5)) stuck_look || fail "no look at the dead host was started"
# at_once WHAT COMMAND...: COMMAND succeeds within 3 s (the checks themselves take a while
# on a loaded machine); the look at omega is still stuck.
at_once() {
  local what=$1 t=$(now_ms); shift
  wait_for 10 "$@" || fail "$what did not happen"
  local took=$(( $(now_ms) - t ))
  note "$what: $took ms"
  [ "$took" -lt 3000 ] || fail "$what took $took ms while a look at a dead host was under way"
  stuck_look || fail "after $what, no look at the dead host is under way any more"
}
click_widget '*mainrc.ctr.path' 1
at_once "a click on row 1 selects it" eval '[ "$(text_colour "$(row_path 1)")" = crimson ]'
click_widget '*mainrc.ctr.path' 1
at_once "a second click unselects it" eval '[ "$(text_colour "$(row_path 1)")" = black ]'
click_widget '*buttonArea.Add...'
at_once "Add opens its dialog" find_window "Add Path" 1
dialog=$(find_window "Add Path" 1)
focus_window "$dialog"
type_text "$LOCAL"
press Return
at_once "Return adds the typed path" rows_show 5 empty "$LOCAL"
focus_window "$WIN"
before=$(focused_button)
press Tab
at_once "Tab moves the focus" eval '[ "$(focused_button)" != "$before" ]'
expect_rows 5 1 loaded "$A  (Volume 3)" 4 loaded "$O  (Volume 6)"
[ "$(count_windows 'Tarnivo message')" = 0 ] || fail "a message dialog came up for the dead host"

# Done with omega still dead: at once, as ever.
T0=$(now_ms)
click_widget '*buttonArea.Done'
ended_in_time "Done with a look stuck on a dead host" 10
[ "$EXIT_STATUS" = 7 ] || fail "Done ended with $EXIT_STATUS"
[ "$(cat "$E2E_TMP/stdout")" = 7 ] || fail "the program printed '$(cat "$E2E_TMP/stdout")'"
[ ! -s "$E2E_TMP/stderr" ] || fail "the program wrote on its error output: $(cat "$E2E_TMP/stderr")"
[ "$(cat "$(resource_file)")" = "$(printf '%s\n' "$A" "$B" "$D" "$O" "$LOCAL")" ] ||
  fail "the list file holds: $(cat "$(resource_file)")"
