#!/usr/bin/env bash
# The mouse on the entry list: the wheel scrolls the list wherever the pointer is over it
# (a path, an icon, a row's background, the list's background right of the rows), and a
# click anywhere on a row's line, the space right of a short path included, toggles it.
. "$(dirname "$0")/lib.sh"
start_x
{
  make_drive "cd1-longer" empty
  for i in $(seq 2 20); do make_drive "cd$i" empty; done
} >"$(resource_file)"
start_tarnivo
wait_for 20 rows_are 20 || fail "$(visible_rows) rows shown, expected 20"

top_of_row() { widget_geometry '*mainrc.ctr' "$1" | cut -d' ' -f2; }
list_x() { widget_geometry '*.sw' | cut -d' ' -f1; }

# Wheel: one notch down and one up at each place, over row 2's line.
start_top=$(top_of_row 1)
read -r px py pw ph _ <<<"$(widget_geometry '*mainrc.ctr.path' 2)"
read -r ix iy iw ih _ <<<"$(widget_geometry '*mainrc.ctr.pb' 2)"
read -r mx my mw mh _ <<<"$(widget_geometry '*.mainrc')"
read -r sx sy sw sh _ <<<"$(widget_geometry '*.sw')"
row_y=$((py + ph / 2))
for place in "path $((px + pw / 2))" "icon $((ix + iw / 2))" "row $((px + pw + 5))" "list $((mx + mw + 20))"; do
  read -r what x <<<"$place"
  [ "$x" -lt $((sx + sw - 30)) ] || fail "no room right of the rows for the $what case"
  xdotool mousemove --sync "$x" "$row_y"
  xdotool click 5
  app_sync
  wait_for 10 eval '[ "$(top_of_row 1)" -lt "$start_top" ]' ||
    fail "the wheel over the $what did not scroll the list down (row 1 at $(top_of_row 1), was $start_top)"
  xdotool click 4
  app_sync
  wait_for 10 eval '[ "$(top_of_row 1)" = "$start_top" ]' ||
    fail "the wheel over the $what did not scroll the list back (row 1 at $(top_of_row 1), was $start_top)"
done

# Clicks beside the text: right of row 2's short path (on the row), and right of the rows
# (on the list's background) on row 3's line; a second click takes the selection back.
click_at $((px + pw + 5)) "$row_y"
wait_for 10 eval '[ "$(text_colour "$(row_path 2)")" = crimson ]' || fail "a click right of row 2's path did not select it"
[ "$(text_colour "$(row_path 1)")" = black ] && [ "$(text_colour "$(row_path 3)")" = black ] ||
  fail "a click on row 2's line selected another row"
read -r qx qy qw qh _ <<<"$(widget_geometry '*mainrc.ctr.path' 3)"
click_at $((mx + mw + 20)) $((qy + qh / 2))
wait_for 10 eval '[ "$(text_colour "$(row_path 3)")" = crimson ]' || fail "a click on row 3's line right of the rows did not select it"
click_at $((px + pw + 5)) "$row_y"
wait_for 10 eval '[ "$(text_colour "$(row_path 2)")" = black ]' || fail "a second click on row 2's line did not deselect it"
[ "$(text_colour "$(row_path 3)")" = crimson ] || fail "a click on row 2's line deselected row 3"

click_widget '*buttonArea.Cancel'
wait_exit 20
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS after Cancel"
