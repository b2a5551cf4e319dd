#!/usr/bin/env bash
# The window manager's close prints 0, exits 0 and leaves the list byte for byte as it
# was, even after entries were selected and deleted in the window. After Done, while a
# failed save's message waits, it ends as that message's OK does: 7.
. "$(dirname "$0")/lib.sh"
start_x
drive=$(make_drive cd1 loaded 3)
other=$(make_drive cd2 empty)
printf '%s\n  %s trailing words\n' "$drive" "$other" >"$(resource_file)"
cp "$(resource_file)" "$E2E_TMP/before"
start_tarnivo
wait_for 20 rows_are 2 || fail "$(visible_rows) rows shown, expected 2"
click_widget '*mainrc.ctr.pb' 1
menu_click Edit "Delete Selected"
wait_for 20 rows_are 1 || fail "Delete Selected left $(visible_rows) rows"
close_window "$WIN"
wait_exit 20
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS, expected 0"
[ "$(cat "$E2E_TMP/stdout")" = 0 ] || fail "stdout: $(cat "$E2E_TMP/stdout")"
cmp -s "$E2E_TMP/before" "$(resource_file)" || fail "the resource file changed"

# After Done, while the message of a failed save waits for OK, the close ends the program
# as OK would: Done was chosen, so with 7.
mkdir "$E2E_TMP/lists"
printf '%s\n' "$drive" >"$E2E_TMP/lists/.tarnivoresource"
CDRESOURCEDIR=$E2E_TMP/lists start_tarnivo
wait_for 20 rows_are 1 || fail "$(visible_rows) rows shown, expected 1"
rm -r "$E2E_TMP/lists"
focus_window "$WIN"
xdotool key ctrl+c
dialog=$(find_window "Tarnivo message" 20) || fail "no message for the failed save; stderr: $(cat "$E2E_TMP/stderr")"
wait_drawn 20 "The file keeps the list it held before." || fail "the message does not say the save failed"
close_window "$WIN"
wait_exit 20
[ "$EXIT_STATUS" = 7 ] || fail "close after a failed save: exit status $EXIT_STATUS, expected 7"
[ "$(cat "$E2E_TMP/stdout")" = 7 ] || fail "close after a failed save: stdout '$(cat "$E2E_TMP/stdout")'"
