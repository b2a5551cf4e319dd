#!/usr/bin/env bash
# Add...: a typed path with leading blanks and trailing words becomes an entry of its
# first word; the dialog works from the keyboard (the initial focus, Return for OK,
# Escape for Cancel) and from the mouse (Add..., the field, OK, Cancel); after Add...
# the focus is on Done, so a key press saves the list with the new entries.
. "$(dirname "$0")/lib.sh"
start_x
first=$(make_drive cd1 loaded 1)
second=$(make_drive cd2 empty)
third=$(make_drive cd3 loaded 2)
printf '%s\n' "$first" >"$(resource_file)"
start_tarnivo
wait_for 20 rows_are 1 || fail "$(visible_rows) rows shown, expected 1"

add_dialog() { find_window "Add Path" 20 || fail "no Add Path dialog"; }

# Keyboard: Add... has the focus at start.
focus_window "$WIN"
[ "$(focused_button)" = Add... ] || fail "the focus is on '$(focused_button)', expected Add..."
press space
dialog=$(add_dialog)
focus_window "$dialog"
type_text "   $second  and more words"
press Return
wait_for 20 window_unmapped "$dialog" || fail "OK did not close the Add Path dialog"
wait_for 20 rows_are 2 || fail "$(visible_rows) rows after the first add, expected 2"
[ "$(row_label 2)" = "$second" ] || fail "row 2: '$(row_label 2)', expected '$second'"
[ "$(icon_kind "$(row_icon 2)")" = empty ] || fail "row 2 does not show the empty drive"

# Escape is Cancel: nothing is added.
focus_window "$WIN"
tab_to Add...
press space
dialog=$(add_dialog)
focus_window "$dialog"
replace_text "$third"
press Escape
wait_for 20 window_unmapped "$dialog" || fail "Escape did not close the Add Path dialog"
rows_are 2 || fail "Cancel added an entry"

# Mouse: Add..., the field, Cancel; then Add..., the field, OK.
click_widget '*buttonArea.Add...'
dialog=$(add_dialog)
box=$(widget_window '*prompt_popup.prompt' 1)
click_widget '*prompt_popup.prompt.Text' 1
replace_text " $third x"
click_text Cancel "$box"
wait_for 20 window_unmapped "$dialog" || fail "Cancel did not close the Add Path dialog"
rows_are 2 || fail "Cancel added an entry"
click_widget '*buttonArea.Add...'
dialog=$(add_dialog)
click_widget '*prompt_popup.prompt.Text' 1
replace_text "   $third     trailing words"
click_text OK "$box"
wait_for 20 window_unmapped "$dialog" || fail "OK did not close the Add Path dialog"
wait_for 20 rows_are 3 || fail "$(visible_rows) rows after the second add, expected 3"
wait_for 10 eval '[ "$(row_label 3)" = "$third  (Volume 2)" ]' || fail "row 3: '$(row_label 3)'"

# Add... moved the focus to Done: a space saves the list.
focus_window "$WIN"
[ "$(focused_button)" = Done ] || fail "after Add... the focus is on '$(focused_button)', expected Done"
press space
wait_exit 20
[ "$EXIT_STATUS" = 7 ] || fail "exit status $EXIT_STATUS, expected 7"
[ "$(cat "$E2E_TMP/stdout")" = 7 ] || fail "stdout: '$(cat "$E2E_TMP/stdout")'"
printf '%s\n' "$first" "$second" "$third" >"$E2E_TMP/expected"
cmp -s "$E2E_TMP/expected" "$(resource_file)" || fail "the saved list: $(cat "$(resource_file)")"
