#!/usr/bin/env bash
# Help > About, once from the mouse and once from the keyboard, shows two help windows;
# OK in one (mouse) closes it and leaves the other, whose OK (keyboard) closes it too;
# Escape closes a third as its OK would.
. "$(dirname "$0")/lib.sh"
start_x
start_tarnivo
help_title="Tarnivo HELP"

menu_click Help About
wait_for 20 windows_are "$help_title" 1 || fail "$(count_windows "$help_title") help windows after the first About"
first=$(find_window "$help_title")
focus_window "$WIN"
key_menu h a
wait_for 20 windows_are "$help_title" 2 || fail "$(count_windows "$help_title") help windows after the second About"
# The second opens right over the first: move it aside, as a user would to see both.
second=$(xdotool search --onlyvisible --name "^$help_title\$" | grep -vx "$first" | head -n 1)
xdotool windowmove "$second" 640 0
moved_aside() { [ "$(window_origin "$second" | cut -d' ' -f1)" -ge 640 ]; }
wait_for 20 moved_aside || fail "the window manager did not move the second help window"

# The help box is the one child of the dialog's shell window; it draws its text and its
# OK button in its own window.
box=$(xwininfo -children -id "$first" | awk '/^ +0x/ && !w { w = $1 } END { print w }')
wait_drawn 20 OK "$box" || fail "no OK button drawn in the first help window"
click_text OK "$box"
wait_for 20 windows_are "$help_title" 1 || fail "$(count_windows "$help_title") help windows after OK in one"
window_unmapped "$first" || fail "OK closed another help window than its own"
window_unmapped "$second" && fail "OK in one help window closed the other"

focus_window "$second"
press Return
wait_for 20 windows_are "$help_title" 0 || fail "Return did not close the second help window"

focus_window "$WIN"
key_menu h a
wait_for 20 windows_are "$help_title" 1 || fail "$(count_windows "$help_title") help windows after the third About"
focus_window "$(find_window "$help_title")"
press Escape
wait_for 20 windows_are "$help_title" 0 || fail "Escape did not close the help window"
still_running || fail "Escape in the help window ended the program"

close_window "$WIN"
wait_exit 20
