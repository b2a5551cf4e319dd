#!/usr/bin/env bash
# Start-up with one dead host among live ones, on a real network: the host gamma, with
# three drives in the list, drops every packet. The list is loaded within about one bound
# (the looks at gamma's three drives wait together, not one after another); gamma's
# entries are kept in their places with the invalid-path icon, not counted as invalid
# lines, and a notice that they did not answer is the message the user sees, after the
# refusal of a missing path. Cancel and Done end the program at once while gamma is
# still dead, and its output pipes reach their end, so a host application reading them
# to the end and waiting for the status returns; Done writes the list byte for byte as
# it was, gamma's entries included.
. "$(dirname "$0")/remote_lib.sh"

BOUND=4   # probeTimeout, seconds
ARGS=(-xrm "*probeTimeout: $BOUND" "${NO_LIVE[@]}")

netrig_host alpha cd 3
netrig_host beta empty
netrig_host gamma cd 4
netrig_drive gamma cdrom2 cd 5
netrig_drive gamma cdrom3 empty
netrig_up
A=$(netrig_path alpha)
B=$(netrig_path beta)
G1=$(netrig_path gamma)
G2=$(netrig_path gamma cdrom2)
G3=$(netrig_path gamma cdrom3)
start_x

# The dead host: every look at it blocks (checked from a child).
netrig_fault gamma drop
netrig_blocks "$G2" 1 || fail "a look at the dead host did not block"

# ---- start-up with a refusal and the dead host ----------------------------------------------
missing="$HOME/no-such-drive"
printf '%s\n' "$A" "$G1" "$missing" "$B" "$G2" "$G3" >"$(resource_file)"
cp "$(resource_file)" "$E2E_TMP/original"
T0=$(now_ms)
start_piped "${ARGS[@]}"
took=$(( $(now_ms) - T0 ))
note "the window was up $took ms after the start"
[ "$took" -lt $((2 * BOUND * 1000)) ] || fail "the window took $took ms to come up"
NOTICE="did not answer within"
wait_for $((3 * BOUND + 10)) has_drawn_containing "$NOTICE" ||
  fail "no notice that paths did not answer; drawn: $(drawn_lines | tail -n 20)"
took=$(( $(now_ms) - T0 ))
note "the notice came $took ms after the start (bound $BOUND s, three dead entries)"
[ "$took" -lt $((2 * BOUND * 1000)) ] ||
  fail "the list took $took ms to load: the dead entries were waited for one after another"

# The notice names the dead paths (the first one at least: it may count the rest) and is
# the message shown: the refusal of the missing path was not drawn over it.
win=$(message_window "$NOTICE")
notice=$(TRACE_SINCE=$TRACE_START drawn_lines "$win" | tr '\n' ' ')
note "the notice: $notice"
grep -F -- "$G1" <<<"$notice" >/dev/null || fail "the notice does not name $G1: $notice"
# (the refusal of the missing path may have been replaced before it was ever drawn)
[ "$(last_line_with "does not exist")" -lt "$(last_line_with "$NOTICE")" ] ||
  fail "the refusal was drawn after the notice: the user does not see the notice"
wait_last_text 20 "$(status_window)" "1 invalid path(s) found in resource file" ||
  fail "status line: '$(status_text)' (the dead entries are not invalid lines)"
dismiss_message "$NOTICE"

wait_for 20 rows_are 5 || fail "$(visible_rows) rows shown, expected 5: the dead entries were dropped"
expect_rows 20 1 loaded "$A  (Volume 3)" 2 invalid "$G1  (not answering)" 3 empty "$B" 4 invalid "$G2  (not answering)" 5 invalid "$G3  (not answering)"
answers || fail "the window does not answer"

# Cancel, the host still dead.
T0=$(now_ms)
click_widget '*buttonArea.Cancel'
ended_in_time Cancel 5
[ "$EXIT_STATUS" = 0 ] || fail "Cancel: exit status $EXIT_STATUS"
[ "$(cat "$E2E_TMP/stdout")" = 0 ] || fail "Cancel: stdout '$(cat "$E2E_TMP/stdout")'"
cmp -s "$E2E_TMP/original" "$(resource_file)" || fail "Cancel changed the list: $(cat "$(resource_file)")"
netrig_blocks "$G1" 1 || fail "the host came back to life: the test proves nothing"

# ---- Done with the dead host: the list as it was ------------------------------------------------
printf '%s\n' "$A" "$G1" "$B" "$G2" "$G3" >"$(resource_file)"
cp "$(resource_file)" "$E2E_TMP/original"
start_piped "${ARGS[@]}"
wait_for $((3 * BOUND + 10)) has_drawn_containing "$NOTICE" || fail "no notice at the second start"
dismiss_message "$NOTICE"
wait_for 20 rows_are 5 || fail "$(visible_rows) rows shown, expected 5"
expect_rows 20 1 loaded "$A  (Volume 3)" 2 invalid "$G1  (not answering)" 3 empty "$B" 4 invalid "$G2  (not answering)" 5 invalid "$G3  (not answering)"
T0=$(now_ms)
focus_window "$WIN"
xdotool key ctrl+c
ended_in_time Done 5
[ "$EXIT_STATUS" = 7 ] || fail "Done: exit status $EXIT_STATUS, expected 7"
[ "$(cat "$E2E_TMP/stdout")" = 7 ] || fail "Done: stdout '$(cat "$E2E_TMP/stdout")'"
cmp -s "$E2E_TMP/original" "$(resource_file)" ||
  fail "Done did not write the list as it was: $(diff "$E2E_TMP/original" "$(resource_file)")"
netrig_blocks "$G1" 1 || fail "the host came back to life: the test proves nothing"
