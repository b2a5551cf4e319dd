#!/usr/bin/env bash
# Help > About on a 1024x768 screen: the help window fits on the screen with its OK button,
# and its text scrolls (scroll bar, wheel); OK closes it.
export E2E_SCREEN=1024x768x24
. "$(dirname "$0")/lib.sh"
start_x
start_tarnivo
menu_click Help About
help=$(find_window "Tarnivo HELP" 20) || fail "no help window"
frame=$(frame_window "$help")
wait_for 20 eval '[ "$(xwininfo -id "$frame" | grep -c "Map State: IsViewable")" = 1 ]' || fail "the help window is not shown"
read -r fx fy <<<"$(window_origin "$frame")"
fw=$(xwininfo -id "$frame" | awk '/^ +Width:/ { print $2 }')
fh=$(xwininfo -id "$frame" | awk '/^ +Height:/ { print $2 }')
[ "$fx" -ge 0 ] && [ "$fy" -ge 0 ] && [ $((fx + fw)) -le 1024 ] && [ $((fy + fh)) -le 768 ] ||
  fail "the help window, ${fw}x${fh} at $fx,$fy, does not fit the 1024x768 screen"

XWIDGET_SHELL=$help
wait_for 20 widget_viewable '*helpDialog*VertScrollBar' || fail "the help text has no scroll bar"
read -r tx ty tw th _ <<<"$(widget_geometry '*helpText')"
read -r vx vy vw vh _ <<<"$(widget_geometry '*helpDialog*ClipWindow')"
[ "$vw" -ge "$tw" ] || fail "the view (${vw} wide) cuts the lines of the text (${tw} wide)"
[ "$th" -gt "$vh" ] || fail "the view (${vh} high) shows the whole text (${th} high): nothing to scroll"
xdotool mousemove --sync $((vx + vw / 2)) $((vy + vh / 2))
xdotool click 5
app_sync
wait_for 10 eval '[ "$(widget_geometry "*helpText" | cut -d" " -f2)" -lt "$ty" ]' || fail "the wheel did not scroll the help text"

# OK is on the screen: a click on it closes the window.
box=$(xwininfo -children -id "$help" | awk '/^ +0x/ && !w { w = $1 } END { print w }')
wait_drawn 20 OK "$box" || fail "no OK button drawn in the help window"
unset XWIDGET_SHELL
click_text OK "$box"
wait_for 20 windows_are "Tarnivo HELP" 0 || fail "OK did not close the help window"

close_window "$WIN"
wait_exit 20
