#!/usr/bin/env bash
# Eject, Add and Edit of paths on a dead host, on a real network: gamma's sshd is stopped
# while its CD is listed and selected.
#   Eject: its first look does not answer, so no command is submitted (it would only
#     block as well): the bell and "Unable to eject" come within about one bound, and
#     the remote eject command was never run;
#   Add of another of gamma's drives, and Edit of a live entry to a third: each refused
#     within about one bound with a message that says the path did not answer (not that
#     it does not exist or is no directory), and nothing changes;
#   Done, gamma still dead, writes the list as it was.
. "$(dirname "$0")/remote_lib.sh"

BOUND=3
netrig_host alpha cd 3
netrig_host gamma cd 4 --shell
netrig_drive gamma cdrom2 cd 5
netrig_drive gamma cdrom3 empty
netrig_up
A=$(netrig_path alpha)
G1=$(netrig_path gamma)
G2=$(netrig_path gamma cdrom2)
G3=$(netrig_path gamma cdrom3)
start_x

make_remote_eject

printf '%s\n' "$A" "$G1" >"$(resource_file)"
cp "$(resource_file)" "$E2E_TMP/original"
start_piped -xrm "*probeTimeout: $BOUND" -xrm "*ejectTimeout: 30" "${NO_LIVE[@]}" \
  -xrm "*hostsPrefix: $NETRIG_HOSTS_DIR/" -xrm "*remoteEject: $E2E_TMP/bin/remote-eject %h %q"
expect_rows 20 1 loaded "$A  (Volume 3)" 2 loaded "$G1  (Volume 4)"
click_widget '*mainrc.ctr.pb' 2   # selected while gamma answers
wait_for 10 eval '[ "$(text_colour "$(row_path 2)")" = crimson ]' || fail "a click did not select row 2"

netrig_fault gamma stop
netrig_blocks "$G1" 1 || fail "a look at the dead host did not block"

# took_about_one_bound WHAT: the time since T0 is below two bounds.
took_about_one_bound() {
  local took=$(( $(now_ms) - T0 ))
  note "$1 took $took ms (bound $BOUND s)"
  [ "$took" -lt $((2 * BOUND * 1000)) ] || fail "$1 took $took ms, more than two bounds"
}
NOTICE="did not answer within"

# ---- Eject of the dead entry -------------------------------------------------------------------
trace_mark
T0=$(now_ms)
click_widget '*buttonArea.Eject'
wait_drawn $((5 * BOUND + 30)) "Unable to eject  $G1, Try hardware eject." || fail "Eject: no failure message"
took_about_one_bound "Eject of the dead entry"
rang_bell || fail "Eject: no bell"
[ ! -s "$REMOTE_LOG" ] || fail "the eject command was submitted for the dead host: $(cat "$REMOTE_LOG")"
dismiss_message "Unable to eject"
expect_rows 20 1 loaded "$A  (Volume 3)" 2 invalid "$G1  (not answering)"

# ---- Add of another drive of the dead host ---------------------------------------------------------
click_widget '*buttonArea.Add...'
prompt=$(find_window "Add Path" 20) || fail "no Add Path dialog"
focus_window "$prompt"
xdotool type --delay 10 "$G2"
trace_mark
T0=$(now_ms)
xdotool key Return
wait_for $((3 * BOUND + 20)) has_drawn_containing "$NOTICE" ||
  fail "Add: no message that $G2 did not answer; drawn: $(drawn_lines | tail -n 5)"
took_about_one_bound "Add of a path on the dead host"
has_drawn_containing "$G2" || fail "Add: the message does not name $G2"
! has_drawn_containing "does not exist" && ! has_drawn_containing "Not a valid DIRECTORY path" ||
  fail "Add: the path was called missing or no directory: $(drawn_lines | tail -n 5)"
dismiss_message "$NOTICE"
wait_for 10 rows_are 2 || fail "Add changed the list: $(visible_rows) rows"

# ---- Edit of the live entry to a third drive of the dead host -------------------------------------
click_widget '*mainrc.ctr.path' 1
wait_for 10 eval '[ "$(text_colour "$(row_path 1)")" = crimson ]' || fail "a click did not select row 1"
focus_window "$WIN"
key_menu e e
dialog=$(find_window "Edit Path" 20) || fail "no Edit Path dialog"
focus_window "$dialog"
replace_text "$G3"
trace_mark
T0=$(now_ms)
press Return
wait_for $((3 * BOUND + 20)) has_drawn_containing "$NOTICE" ||
  fail "Edit: no message that $G3 did not answer; drawn: $(drawn_lines | tail -n 5)"
took_about_one_bound "Edit to a path on the dead host"
! has_drawn_containing "does not exist" && ! has_drawn_containing "Not a valid DIRECTORY path" ||
  fail "Edit: the path was called missing or no directory: $(drawn_lines | tail -n 5)"
dismiss_message "$NOTICE"
expect_rows 20 1 loaded "$A  (Volume 3)" 2 invalid "$G1  (not answering)"
answers || fail "the window does not answer"

# ---- Done, gamma still dead ---------------------------------------------------------------------------
T0=$(now_ms)
focus_window "$WIN"
xdotool key ctrl+c
ended_in_time Done 5
[ "$EXIT_STATUS" = 7 ] || fail "Done: exit status $EXIT_STATUS, expected 7"
cmp -s "$E2E_TMP/original" "$(resource_file)" ||
  fail "Done did not write the list as it was: $(diff "$E2E_TMP/original" "$(resource_file)")"
netrig_blocks "$G1" 1 || fail "gamma came back to life: the test proves nothing"
