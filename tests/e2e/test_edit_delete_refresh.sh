#!/usr/bin/env bash
# The Edit menu from the keyboard (Alt+E, then the item's letter) and from the mouse:
# Edit Selected... without a selection is refused; with one it opens the Edit Path dialog
# on the plain path, and OK changes the entry, which stays selected; Refresh shows a CD
# loaded or taken out since; Delete Selected removes the selected entries, and an Edit
# Path dialog left open on a deleted entry changes nothing.
. "$(dirname "$0")/lib.sh"
start_x
a=$(make_drive cd1 loaded 1)
b=$(make_drive cd2 empty)
c=$(make_drive cd3 empty)
d=$(make_drive cd4 empty)
printf '%s\n' "$a" "$b" "$c" >"$(resource_file)"
cp "$(resource_file)" "$E2E_TMP/original"
start_tarnivo
wait_for 20 rows_are 3 || fail "$(visible_rows) rows shown, expected 3"

row_is() {  # ROW ICON LABEL COLOUR
  [ "$(icon_kind "$(row_icon "$1")")" = "$2" ] && [ "$(row_label "$1")" = "$3" ] &&
    [ "$(text_colour "$(row_path "$1")")" = "$4" ]
}
expect_row() {
  wait_for 20 row_is "$@" ||
    fail "row $1: $(icon_kind "$(row_icon "$1")"), '$(row_label "$1")' in $(text_colour "$(row_path "$1")"); expected $2, '$3' in $4"
}
answer_message() {  # TEXT: the message dialog shows TEXT; Return is its OK
  local dialog
  dialog=$(find_window "Tarnivo message" 20) || fail "no message dialog for '$1'"
  wait_drawn 20 "$1" || fail "the message dialog does not say '$1'"
  focus_window "$dialog"
  press Return
  wait_for 20 window_unmapped "$dialog" || fail "OK did not close the message dialog"
}
edit_dialog() { find_window "Edit Path" 20 || fail "no Edit Path dialog"; }
field() { widget_window '*prompt_popup.prompt.Text' 2; }

# Nothing selected: refused, from the keyboard.
focus_window "$WIN"
key_menu e e
answer_message "Select ONE entry to be edited"

# Keyboard: Edit Selected... on the loaded CD, whose label carries its volume.
click_widget '*mainrc.ctr.path' 1
expect_row 1 loaded "$a  (Volume 1)" crimson
trace_mark
focus_window "$WIN"
key_menu e e
dialog=$(edit_dialog)
wait_drawn 20 "$a" "$(field)" || fail "the Edit Path field does not show the plain path '$a'"
focus_window "$dialog"
replace_text "$d"
press Return
wait_for 20 window_unmapped "$dialog" || fail "OK did not close the Edit Path dialog"
expect_row 1 empty "$d" crimson

# Cancel changes nothing, from the mouse and from the keyboard (Escape); then OK from
# the mouse with a new path.
menu_click Edit "Edit Selected..."
dialog=$(edit_dialog)
box=$(widget_window '*prompt_popup.prompt' 2)
click_widget '*prompt_popup.prompt.Text' 2
replace_text "$b"
click_text Cancel "$box"
wait_for 20 window_unmapped "$dialog" || fail "Cancel did not close the Edit Path dialog"
expect_row 1 empty "$d" crimson
focus_window "$WIN"
key_menu e e
dialog=$(edit_dialog)
focus_window "$dialog"
replace_text "$b"
press Escape
wait_for 20 window_unmapped "$dialog" || fail "Escape did not close the Edit Path dialog"
expect_row 1 empty "$d" crimson
menu_click Edit "Edit Selected..."
dialog=$(edit_dialog)
click_widget '*prompt_popup.prompt.Text' 2
replace_text "$a"
click_text OK "$box"
wait_for 20 window_unmapped "$dialog" || fail "OK did not close the Edit Path dialog"
expect_row 1 loaded "$a  (Volume 1)" crimson

# Refresh: a CD goes into drive 3 (mouse), then comes out again (keyboard).
head -c 4096 /dev/zero >"$c/data"
echo 9 >"$c/IM"
expect_row 3 empty "$c" black
menu_click Edit Refresh
expect_row 3 loaded "$c  (Volume 9)" black
rm "$c/data" "$c/IM"
focus_window "$WIN"
key_menu e r
expect_row 3 empty "$c" black
expect_row 1 loaded "$a  (Volume 1)" crimson

# Delete Selected from the keyboard while the (modeless) Edit Path dialog is open on
# row 1: row 1 goes, the others move up, and OK then changes nothing but says why.
menu_click Edit "Edit Selected..."
dialog=$(edit_dialog)
focus_window "$WIN"
key_menu e d
wait_for 20 rows_are 2 || fail "Delete Selected left $(visible_rows) rows, expected 2"
focus_window "$dialog"
replace_text "$d"
press Return
wait_for 20 window_unmapped "$dialog" || fail "OK did not close the Edit Path dialog"
message=$(find_window "Tarnivo message" 20) || fail "no message for an entry deleted while it was edited"
focus_window "$message"
press Return
wait_for 20 window_unmapped "$message" || fail "OK did not close the message dialog"
expect_row 1 empty "$b" black
expect_row 2 empty "$c" black

# Nothing selected: refused, from the mouse.
menu_click Edit "Delete Selected"
answer_message "Select entries to be deleted"
rows_are 2 || fail "a refused Delete Selected changed the list"

# Delete Selected from the mouse: both rows.
click_widget '*mainrc.ctr.pb' 1
click_widget '*mainrc.ctr.pb' 2
expect_row 2 empty "$c" crimson
menu_click Edit "Delete Selected"
wait_for 20 rows_are 0 || fail "Delete Selected left $(visible_rows) rows, expected none"

# Cancel: none of it reaches the file.
click_widget '*buttonArea.Cancel'
wait_exit 20
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS after Cancel"
[ "$(cat "$E2E_TMP/stdout")" = 0 ] || fail "stdout: '$(cat "$E2E_TMP/stdout")'"
cmp -s "$E2E_TMP/original" "$(resource_file)" || fail "Cancel changed the file"
