#!/usr/bin/env bash
# The window manager's close prints 0, exits 0 and leaves the list byte for byte as it
# was, even after entries were selected and deleted in the window.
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
