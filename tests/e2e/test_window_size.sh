#!/usr/bin/env bash
# The main window shrunk to 60x40 and enlarged again, without a window manager (nothing
# stops the shrink) and under mwm: the menu bar, the status line, the list with its rows
# and the action area come back whole, where they were. The least size is in
# WM_NORMAL_HINTS; mwm stops the shrink there, and at it every part is whole and the list
# shows a row.
if [ -z "${WINDOW_SIZE_WM:-}" ]; then
  WINDOW_SIZE_WM=none bash "$0" "$@" || exit
  exec env WINDOW_SIZE_WM=mwm bash "$0" "$@"
fi
. "$(dirname "$0")/lib.sh"
note "window manager: $WINDOW_SIZE_WM"
if [ "$WINDOW_SIZE_WM" = none ]; then start_x --no-wm; else start_x; fi
for i in 1 2 3; do make_drive "cd$i" empty; done >"$(resource_file)"
start_tarnivo
wait_for 20 rows_are 3 || fail "$(visible_rows) rows shown, expected 3"

parts=('*.menub' '*.ui. ' '*.ui.sw' '*buttonArea' '*mainrc.ctr')
window_size() { xwininfo -id "$WIN" | awk '/^ +Width:/ { w = $2 } /^ +Height:/ { h = $2 } END { print w "x" h }'; }
size_is() { [ "$(window_size)" = "$1" ]; }
# layout: every part's place in the window, its size, and whether it is on the screen.
layout() {
  local ox oy p x y w h v
  read -r ox oy <<<"$(window_origin "$WIN")"
  for p in "${parts[@]}"; do
    read -r x y w h v <<<"$(widget_geometry "$p")"
    echo "$p $((x - ox)) $((y - oy)) $w $h $v"
  done
}
# whole: the menu bar, the status line and the action area span
# the window at the heights they had at the start, inside it and on the screen, and the
# first row lies whole in the view of the list.
whole() {
  local ox oy ww wh p x y w h v i=0
  read -r ox oy <<<"$(window_origin "$WIN")"
  IFS=x read -r ww wh <<<"$(window_size)"
  for p in '*.menub' '*.ui. ' '*buttonArea'; do
    read -r x y w h v <<<"$(widget_geometry "$p")"
    [ "$v" = 1 ] && [ "$x" = "$ox" ] && [ "$w" = "$ww" ] && [ "$h" = "${heights[$i]}" ] &&
      [ "$y" -ge "$oy" ] && [ $((y + h)) -le $((oy + wh)) ] || { echo "$p: $x $y $w $h $v in ${ww}x$wh at $ox,$oy"; return 1; }
    i=$((i + 1))
  done
  local rx ry rw rh rv cx cy cw ch cv
  read -r rx ry rw rh rv <<<"$(widget_geometry '*mainrc.ctr' 1)"
  read -r cx cy cw ch cv <<<"$(widget_geometry '*sw.ClipWindow')"
  [ "$rv" = 1 ] && [ "$ry" -ge "$cy" ] && [ $((ry + rh)) -le $((cy + ch)) ] ||
    { echo "row 1 at $ry, $rh high, outside the view at $cy, $ch high"; return 1; }
}

before=$(layout)
start_size=$(window_size)
heights=()
for p in '*.menub' '*.ui. ' '*buttonArea'; do heights+=("$(widget_geometry "$p" | cut -d' ' -f4)"); done
problem=$(whole) || fail "at the start: $problem"

hints=$(xprop -id "$WIN" WM_NORMAL_HINTS)
read -r min_w min_h <<<"$(sed -n 's/.*program specified minimum size: \([0-9]*\) by \([0-9]*\).*/\1 \2/p' <<<"$hints")"
check_hints() {
  [ -n "$min_w" ] || fail "WM_NORMAL_HINTS holds no least size: $hints"
  [ "$min_w" -le "$start_w" ] && [ "$min_h" -le "$start_h" ] || fail "least size ${min_w}x$min_h above the start's $start_size"
}
IFS=x read -r start_w start_h <<<"$start_size"
[ "$WINDOW_SIZE_WM" = none ] || check_hints

xdotool windowsize "$WIN" 60 40
if [ "$WINDOW_SIZE_WM" = none ]; then
  wait_for 20 size_is 60x40 || fail "the window is $(window_size), not 60x40"
else
  # mwm keeps the window at its least size, and there every part is whole. (A drag of the
  # frame cannot be tried from here: mwm holds the server while it draws the outline.)
  wait_for 20 size_is "${min_w}x$min_h" || fail "mwm made the window $(window_size), not ${min_w}x$min_h"
  app_sync
  problem=$(whole) || fail "at the least size: $problem"
fi
app_sync
xdotool windowsize "$WIN" "$start_w" "$start_h"
wait_for 20 size_is "$start_size" || fail "the window is $(window_size), not $start_size again"
app_sync
wait_for 20 eval '[ "$(layout)" = "$before" ]' ||
  fail "after 60x40 and back the window is laid out as
$(layout)
not as at the start:
$before"
problem=$(whole) || fail "after 60x40 and back: $problem"
check_hints

close_window "$WIN"
wait_exit 20
