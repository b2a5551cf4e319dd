#!/usr/bin/env bash
# A list of real directories: a loaded CD with its volume file, an empty drive, a plain
# file and a missing path. The missing path is reported at start-up (the message dialog
# stays until its OK, whatever the window manager's close does); each row shows its
# icon and label; clicking an entry's icon or its path text toggles its selection, drawn
# in crimson; Done writes the list in table order, prints 7 and exits with 7.
. "$(dirname "$0")/lib.sh"
start_x
loaded=$(make_drive cd1 loaded "3
")
empty=$(make_drive cd2 empty)
plain="$HOME/plain"
echo "not a drive" >"$plain"
missing="$HOME/gone"
printf '%s\n' "$loaded" "$missing" "$empty" "$plain" >"$(resource_file)"

start_tarnivo

# Start-up: one refused line, said in the message dialog and counted in red.
dialog=$(find_window "Tarnivo message" 20) || fail "no message about the missing path"
wait_drawn 20 "Path $missing does not exist" || fail "the message dialog does not name the missing path"
wait_last_text 20 "$(status_window)" "1 invalid path(s) found in resource file" ||
  fail "status line: '$(status_text)'"
[ "$(count_colour "$(status_window)" $RGB_RED)" -gt 0 ] || fail "the count is not drawn in red"
rang_bell || fail "no bell for the refused line"
# The window manager's close does nothing to the message dialog: only OK dismisses it.
close_window "$dialog"
app_sync
window_unmapped "$dialog" && fail "the window manager's close hid the message dialog"
click_text OK "$(text_window "Path $missing does not exist")"
wait_for 20 window_unmapped "$dialog" || fail "OK did not close the message dialog"

# The three entries in file order, each with its picture and label, none selected.
wait_for 20 rows_are 3 || fail "$(visible_rows) rows shown, expected 3"
expect_row() {  # ROW ICON LABEL COLOUR
  wait_for 10 row_shows "$@" ||
    fail "row $1: icon $(icon_kind "$(row_icon "$1")"), label '$(row_label "$1")', text $(text_colour "$(row_path "$1")"); expected $2, '$3', $4"
}
row_shows() {
  [ "$(icon_kind "$(row_icon "$1")")" = "$2" ] && [ "$(row_label "$1")" = "$3" ] &&
    [ "$(text_colour "$(row_path "$1")")" = "$4" ]
}
expect_row 1 loaded "$loaded  (Volume 3)" black
expect_row 2 empty "$empty" black
expect_row 3 invalid "$plain" black

# Clicks on the icon and on the path text toggle the same selection; each click clears
# the status line.
click_widget '*mainrc.ctr.pb' 1
expect_row 1 loaded "$loaded  (Volume 3)" crimson
wait_last_text 10 "$(status_window)" " " || fail "a click did not clear the status line: '$(status_text)'"
click_text "$(row_label 1)" "$(row_path 1)"
expect_row 1 loaded "$loaded  (Volume 3)" black
click_widget '*mainrc.ctr.path' 3
expect_row 3 invalid "$plain" crimson
click_widget '*mainrc.ctr.pb' 2
expect_row 2 empty "$empty" crimson
expect_row 1 loaded "$loaded  (Volume 3)" black

click_widget '*buttonArea.Done'
wait_exit 20
[ "$EXIT_STATUS" = 7 ] || fail "exit status $EXIT_STATUS, expected 7"
[ "$(cat "$E2E_TMP/stdout")" = 7 ] || fail "stdout: '$(cat "$E2E_TMP/stdout")', expected 7"
printf '%s\n' "$loaded" "$empty" "$plain" >"$E2E_TMP/expected"
cmp -s "$E2E_TMP/expected" "$(resource_file)" || fail "the saved list: $(cat "$(resource_file)")"
