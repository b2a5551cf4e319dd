#!/usr/bin/env bash
# What is shown can be typed back, in a UTF-8 locale (one made with localedef): a Latin-1
# name shows as \xE9 in the Edit Path field, and an edit that appends /sub saves the byte,
# not the four characters. A typed \x20 is a blank and refused, as is a relative ".";
# "~/x" is the home directory's x, and that is what the list keeps.
. "$(dirname "$0")/lib.sh"

locales=$E2E_TMP/locales
mkdir "$locales"
localedef -i de_DE -f UTF-8 "$locales/de_DE.UTF-8" 2>/dev/null || true
LOCPATH=$locales LC_ALL=de_DE.UTF-8 locale charmap 2>/dev/null | grep -qx UTF-8 ||
  { echo "SKIPPED: no UTF-8 locale could be made here (is the locales package installed?)"; exit 77; }
export LOCPATH=$locales LC_ALL=de_DE.UTF-8

latin="$HOME/caf$(printf '\351')"
mkdir -p "$latin/sub" "$HOME/a b" "$HOME/x"
printf '%s\n' "$latin" >"$(resource_file)"
start_x
start_tarnivo
wait_for 20 rows_are 1 || fail "$(visible_rows) rows shown, expected 1"

# A font set draws a label a character at a time: the characters drawn since the mark.
drawn_run() { TRACE_SINCE=$TRACE_MARK drawn_texts "$@" | cut -d' ' -f4- | tr -d '\n'; }
message_says() { drawn_run | grep -F -- "$1" >/dev/null; }
expect_message() {  # TEXT
  local message
  message=$(find_window "Tarnivo message" 20) || fail "no message, expected '$1'"
  wait_for 20 message_says "$1" || fail "the message does not say '$1': $(drawn_run | tail -c 200)"
  focus_window "$message"
  press Return
  wait_for 20 window_unmapped "$message" || fail "Return did not close the message"
}
ok_dialog() {  # DIALOG: OK by Return, and the pointer off the button it clicked
  press Return
  wait_for 20 window_unmapped "$1" || fail "OK did not close the dialog"
  # A move to where the pointer already is waits for motion that never comes.
  xdotool mousemove --sync 0 0
}
add_typed() {  # TEXT: typed into Add Path, then OK
  click_widget '*buttonArea.Add...'
  local dialog
  dialog=$(find_window "Add Path" 20) || fail "no Add Path dialog"
  focus_window "$dialog"
  replace_text "$1"
  ok_dialog "$dialog"
}

# Edit Path on the Latin-1 entry: the field shows the byte escaped, the cursor at its end.
click_widget '*mainrc.ctr.path' 1
focus_window "$WIN"
trace_mark
key_menu e e
dialog=$(find_window "Edit Path" 20) || fail "no Edit Path dialog"
focus_window "$dialog"
wait_for 20 eval 'drawn_run | grep -F -- "$HOME/caf\\xE9" >/dev/null' ||
  fail "the field does not show the byte as \\xE9: $(drawn_run | tail -c 120)"
type_text "/sub"
ok_dialog "$dialog"
app_sync
[ "$(count_windows "Tarnivo message")" = 0 ] || fail "the edited path was refused: $(drawn_run | tail -c 200)"

trace_mark
add_typed "$HOME/a\\x20b"
expect_message "The path holds a blank, which the resource file cannot keep"
trace_mark
add_typed "."
expect_message ". is not a full path: type one that begins with /, or with ~/ for the home directory"
add_typed "~/x"
wait_for 20 rows_are 2 || fail "~/x was not added: $(drawn_run | tail -c 200)"

click_widget '*buttonArea.Done'
wait_exit 20
[ "$EXIT_STATUS" = 7 ] || fail "exit status $EXIT_STATUS after Done"
printf '%s\n' "$latin/sub" "$HOME/x" | cmp -s - "$(resource_file)" ||
  fail "the saved list: $(od -c "$(resource_file)" | head -8)"
