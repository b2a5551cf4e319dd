#!/usr/bin/env bash
# Eject with a stand-in eject first on PATH, which records its arguments and empties the
# drive unless the drive holds a file named "stuck". A loaded drive selected with the
# mouse and ejected with the mouse; one selected and ejected from the keyboard; an empty
# drive is not ejected; a drive that stays loaded is reported for a hardware eject.
# After each eject the keyboard focus is on the row that was ejected, where one more
# Return does no harm (it must not fall on Cancel, which would end the program).
. "$(dirname "$0")/lib.sh"
start_x
mkdir -p "$E2E_TMP/bin"
cat >"$E2E_TMP/bin/eject" <<'STAND_IN'
#!/bin/sh
printf '%s\n' "$*" >>"$EJECT_LOG"
[ "$1" = "--" ] || exit 1
[ -e "$2/stuck" ] || find "$2" -mindepth 1 -delete
STAND_IN
chmod +x "$E2E_TMP/bin/eject"
export EJECT_LOG="$E2E_TMP/eject.log"
: >"$EJECT_LOG"
export PATH="$E2E_TMP/bin:$PATH"

one=$(make_drive cd1 loaded 2)
two=$(make_drive cd2 loaded 5)
empty=$(make_drive cd3 empty)
stuck=$(make_drive cd4 loaded 7)
touch "$stuck/stuck"
printf '%s\n' "$one" "$two" "$empty" "$stuck" >"$(resource_file)"
start_tarnivo
wait_for 20 rows_are 4 || fail "$(visible_rows) rows shown, expected 4"

eject_sensitive() { has_drawn Eject "$(widget_window '*buttonArea.Eject')" && [ "$(count_colour "$(widget_window '*buttonArea.Eject')" $RGB_BLACK)" -gt 0 ]; }
row_is() {  # ROW ICON COLOUR
  [ "$(icon_kind "$(row_icon "$1")")" = "$2" ] && [ "$(text_colour "$(row_path "$1")")" = "$3" ]
}
expect_row() {
  wait_for 20 row_is "$@" ||
    fail "row $1: $(icon_kind "$(row_icon "$1")") in $(text_colour "$(row_path "$1")"), expected $2 in $3"
}
expect_status() {  # TEXT COLOUR
  wait_last_text 20 "$(status_window)" "$1" || fail "status line: '$(status_text)', expected '$1'"
  [ "$(count_colour "$(status_window)" $2)" -gt 0 ] || fail "the status line is not drawn in $2"
}
ejected() { grep -qxF -- "-- $1" "$EJECT_LOG"; }

# Eject stays insensitive until something is selected: its label is drawn greyed.
eject_sensitive && fail "Eject is sensitive with nothing selected"

# Mouse: select row 1, press Eject.
click_widget '*mainrc.ctr.pb' 1
expect_row 1 loaded crimson
wait_for 10 eject_sensitive || fail "Eject did not become sensitive"
click_widget '*buttonArea.Eject'
expect_status "$one  has been ejected" "$RGB_DARKGREEN"
expect_row 1 empty black
ejected "$one" || fail "eject was not run as 'eject -- $one': $(cat "$EJECT_LOG")"
wait_for 10 eval '! eject_sensitive' || fail "Eject stayed sensitive after the eject"
focus_window "$WIN"
press Return
still_running || fail "Return after an eject ended the program: '$(cat "$E2E_TMP/stdout")'"
[ "$(focused_row)" = 1 ] || fail "after the eject the focus is on row '$(focused_row)', button '$(focused_button)'; expected row 1"

# Keyboard: Tab to row 2, space selects it, Tab to Eject, space.
focus_window "$WIN"
tab_to_row 2
press space
expect_row 2 loaded crimson
tab_to Eject
press space
expect_status "$two  has been ejected" "$RGB_DARKGREEN"
expect_row 2 empty black
[ "$(focused_row)" = 2 ] || fail "after the eject the focus is on row '$(focused_row)', button '$(focused_button)'; expected row 2"
press Return
still_running || fail "Return after an eject from the keyboard ended the program"

# An empty drive: no command, no bell, a message.
click_widget '*mainrc.ctr.path' 3
trace_mark
click_widget '*buttonArea.Eject'
dialog=$(find_window "Tarnivo message" 20) || fail "no message for the empty drive"
wait_drawn 20 "$empty seems to be empty, Cannot eject" || fail "no 'seems to be empty' message"
ejected "$empty" && fail "eject was run on the empty drive"
rang_bell && fail "the bell rang for an empty drive"
click_text OK "$(text_window "$empty seems to be empty, Cannot eject")"
wait_for 20 window_unmapped "$dialog" || fail "OK did not close the message dialog"
expect_row 3 empty black

# A drive that stays loaded: the command ran, the bell rings and the user is told to
# eject by hand.
trace_mark
click_widget '*mainrc.ctr.path' 4
click_widget '*buttonArea.Eject'
dialog=$(find_window "Tarnivo message" 20) || fail "no message for the stuck drive"
wait_drawn 20 "Unable to eject  $stuck, Try hardware eject." || fail "no 'Unable to eject' message"
ejected "$stuck" || fail "eject was not run on the stuck drive"
rang_bell || fail "no bell for the drive that stayed loaded"
focus_window "$dialog"
press Return
wait_for 20 window_unmapped "$dialog" || fail "Return did not close the message dialog"
expect_row 4 loaded black
focus_window "$WIN"
press Return
still_running || fail "Return after a failed eject ended the program: '$(cat "$E2E_TMP/stdout")'"

click_widget '*buttonArea.Cancel'
wait_exit 20
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS after Cancel"
