#!/usr/bin/env bash
# A list of 20 entries under mwm, by keyboard and wheel: Up and Down reach every row and stop
# at the first and the last, Home, End, Page Up and Page Down go where they say, and the row
# with the focus is always wholly in view; a wheel notch scrolls three rows (Shift a page),
# and after the wheel took the focused row away, the next arrow key or Refresh brings the
# list back to it; a click on a row half out of view scrolls it in.
. "$(dirname "$0")/lib.sh"
start_x
for i in $(seq -w 1 20); do make_drive "cd$i" empty; done >"$(resource_file)"
start_tarnivo
wait_for 20 rows_are 20 || fail "$(visible_rows) rows shown, expected 20"
focus_window "$WIN"

# span PATTERN [N]: "TOP BOTTOM" of a widget on the screen.
span() { widget_geometry "$@" | awk '{ print $2, $2 + $4 }'; }
read -r view_top view_bottom <<<"$(span '*sw.ClipWindow')"
in_view() {
  local top bottom
  read -r top bottom <<<"$(span '*mainrc.ctr' "$1")"
  [ "$top" -ge "$view_top" ] && [ "$bottom" -le "$view_bottom" ]
}
rows_in_view() { local k; for k in $(seq 1 20); do in_view "$k" && printf '%s ' "$k"; done; true; }
# The path button of row K draws the focus as a black border.
shows_focus() {
  local h
  h=$(widget_geometry '*mainrc.ctr.path' "$1" | cut -d' ' -f4)
  [ "$(window_pixels "$(row_path "$1")" | awk -v y=$((h / 2)) '$1 == 0 && $2 == y { print $3, $4, $5 }')" = "$RGB_BLACK" ]
}
focus_on() { in_view "$1" && shows_focus "$1"; }
expect_focus() {  # ROW WHAT
  wait_for 10 focus_on "$1" || fail "$2: row $1 is not the focused row in view (rows in view: $(rows_in_view))"
}
row_top() { span '*mainrc.ctr' "$1" | cut -d' ' -f1; }

# The pointer rests over the list, where the scrolled window grabs some of the keys.
read -r px py pw ph _ <<<"$(widget_geometry '*mainrc.ctr.path' 2)"
xdotool mousemove --sync $((px + pw / 2)) $((py + ph / 2))
tab_to Done
press Tab
expect_focus 1 "Tab from Done"
page=$(rows_in_view | wc -w)
[ "$page" -ge 2 ] && [ "$page" -lt 20 ] || fail "$page rows in view"

for k in $(seq 2 20); do press Down; expect_focus "$k" "Down"; done
press Down
expect_focus 20 "Down on the last row"
for k in $(seq 19 -1 1); do press Up; expect_focus "$k" "Up"; done
press Up
expect_focus 1 "Up on the first row"
press End
expect_focus 20 "End"
press Home
expect_focus 1 "Home"
press Next
expect_focus $((1 + page)) "Page Down"
press Next
expect_focus $((1 + 2 * page)) "a second Page Down"
press Prior
expect_focus $((1 + page)) "Page Up"

# The wheel, over the list: a notch three rows, Shift and a notch a page, less than the
# view; over the scroll bar the same.
pitch=$(( $(row_top 2) - $(row_top 1) ))
press Home
expect_focus 1 "Home"
read -r bx by bw bh _ <<<"$(widget_geometry '*sw.VertScrollBar')"
for place in "$((px + pw / 2)) $((py + ph / 2)) the list" "$((bx + bw / 2)) $((by + bh / 2)) the scroll bar"; do
  read -r x y what <<<"$place"
  xdotool mousemove --sync "$x" "$y"
  top=$(row_top 1)
  xdotool click 5
  app_sync
  wait_for 10 eval '[ "$(row_top 1)" != "$top" ]' || fail "a notch over $what did not scroll the list"
  [ $((top - $(row_top 1))) = $((3 * pitch)) ] ||
    fail "a notch over $what scrolled $((top - $(row_top 1))) pixels, not three rows of $pitch"
  xdotool click 4
  app_sync
  wait_for 10 eval '[ "$(row_top 1)" = "$top" ]' || fail "a notch up over $what did not scroll back"
  xdotool keydown shift click 5 keyup shift
  app_sync
  wait_for 10 eval '[ "$(row_top 1)" != "$top" ]' || fail "Shift and a notch over $what did not scroll the list"
  moved=$((top - $(row_top 1)))
  [ "$moved" -gt $(( (view_bottom - view_top) / 2 )) ] && [ "$moved" -le $((view_bottom - view_top)) ] ||
    fail "Shift and a notch over $what scrolled $moved pixels, not a page of a view $((view_bottom - view_top)) high"
  xdotool keydown shift click 4 keyup shift
  app_sync
  wait_for 10 eval '[ "$(row_top 1)" = "$top" ]' || fail "Shift and a notch up over $what did not scroll back"
done

# The wheel takes the focused row away; the next arrow key brings the list back to it.
xdotool mousemove --sync $((px + pw / 2)) $((py + ph / 2))
xdotool click --repeat 3 5
app_sync
wait_for 10 eval '! in_view 1' || fail "three notches left row 1 in view"
press Down
expect_focus 2 "Down after the wheel"
press End
expect_focus 20 "End"
xdotool click --repeat 8 4
app_sync
wait_for 10 eval '! in_view 20' || fail "the wheel left row 20 in view"
press Up
expect_focus 19 "Up after the wheel"

# ... and so does Refresh from the Edit menu.
xdotool click --repeat 8 4
app_sync
wait_for 10 eval '! in_view 19' || fail "the wheel left row 19 in view"
key_menu e r
expect_focus 19 "Refresh after the wheel"

# A click on a row that the bottom of the view cuts selects it and scrolls it into view.
press Home
expect_focus 1 "Home"
cut=
for k in $(seq 2 20); do
  read -r top bottom <<<"$(span '*mainrc.ctr' "$k")"
  if [ "$top" -lt $((view_bottom - 2)) ] && [ "$bottom" -gt "$view_bottom" ]; then cut=$k; break; fi
done
[ -n "$cut" ] || fail "no row is cut by the bottom of the view"
click_at $((px + 5)) $((view_bottom - 2))
expect_focus "$cut" "a click on the half-hidden row $cut"
wait_for 10 eval '[ "$(text_colour "$(row_path "$cut")")" = crimson ]' || fail "the click did not select row $cut"

click_widget '*buttonArea.Cancel'
wait_exit 20
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS after Cancel"
