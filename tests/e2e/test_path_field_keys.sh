#!/usr/bin/env bash
# The keys of the Add Path and Edit Path fields: Home and End move to the start and the
# end of the text, Shift with them selects to there (and typing replaces the selection),
# and Edit Path opens with the cursor at the end of the path, so typing appends.
. "$(dirname "$0")/lib.sh"
start_x
xy=$(make_drive xy empty)
zz=$(make_drive zz empty)
ab=$(make_drive ab empty)
xy2=$(make_drive xy2 empty)
start_tarnivo

add_path() {  # KEYS...: opens Add..., runs the key steps, presses OK
  click_widget '*buttonArea.Add...'
  local dialog
  dialog=$(find_window "Add Path" 20) || fail "no Add Path dialog"
  focus_window "$dialog"
  "$@"
  press Return
  wait_for 20 window_unmapped "$dialog" || fail "OK did not close the Add Path dialog"
}
expect_row() {  # ROW PATH
  wait_for 20 rows_are "$1" || fail "$(visible_rows) rows, expected $1 (message: $(drawn_texts | grep -i 'not a valid' | tail -n 1 | cut -d' ' -f4-))"
  [ "$(row_label "$1")" = "$2" ] || fail "row $1: '$(row_label "$1")', expected '$2'"
}

# Home and End: "x", Home, "$HOME/", End, "y" is "$HOME/xy" only when both keys move.
home_end() { type_text x; press Home; type_text "$HOME/"; press End; type_text y; }
add_path home_end
expect_row 1 "$xy"

# Shift+Home from the end selects the whole text, which the typing then replaces.
shift_home() { press End; press shift+Home; type_text "$zz"; }
add_path shift_home
expect_row 2 "$zz"

# Shift+End from the start does the same the other way.
shift_end() { press Home; press shift+End; type_text "$ab"; }
add_path shift_end
expect_row 3 "$ab"

# Edit Path: the cursor starts at the end of the entry's path.
click_widget '*mainrc.ctr.path' 1
menu_click Edit "Edit Selected..."
dialog=$(find_window "Edit Path" 20) || fail "no Edit Path dialog"
focus_window "$dialog"
type_text 2
press Return
wait_for 20 window_unmapped "$dialog" || fail "OK did not close the Edit Path dialog"
wait_for 20 eval '[ "$(row_label 1)" = "$xy2" ]' || fail "row 1 after the edit: '$(row_label 1)', expected '$xy2'"

click_widget '*buttonArea.Cancel'
wait_exit 20
