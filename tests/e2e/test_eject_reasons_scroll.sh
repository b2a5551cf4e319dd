#!/usr/bin/env bash
# One press of Eject on six drives that stay loaded, each with three lines of reasons from
# the stand-in eject, on a screen 400 pixels high: the messages together are taller than
# the screen, so the dialog stays on the screen and shows them in a scrolled view, every
# line of them there in entry order; the wheel over the text scrolls it by lines, down to
# the last message, and OK closes the dialog.
E2E_SCREEN=1024x400x24
. "$(dirname "$0")/lib.sh"
start_x
mkdir -p "$E2E_TMP/bin"
cat >"$E2E_TMP/bin/eject" <<'STAND_IN'
#!/bin/sh
[ "$1" = "--" ] || exit 1
printf 'eject: %s: first reason\neject: %s: second reason\neject: %s: third reason\n' "$2" "$2" "$2" >&2
exit 1
STAND_IN
chmod +x "$E2E_TMP/bin/eject"
export PATH="$E2E_TMP/bin:$PATH"

drives=()
for n in 1 2 3 4 5 6; do drives+=("$(make_drive "cd$n" loaded "$n")"); done
printf '%s\n' "${drives[@]}" >"$(resource_file)"
start_tarnivo
wait_for 20 rows_are 6 || fail "$(visible_rows) rows shown, expected 6"
for row in 1 2 3 4 5 6; do click_widget '*mainrc.ctr.pb' "$row"; done
trace_mark
click_widget '*buttonArea.Eject'

expected=()
for d in "${drives[@]}"; do
  expected+=("Unable to eject  $d, Try hardware eject." "eject: $d: first reason" "eject: $d: second reason"
    "eject: $d: third reason")
done
last=${expected[-1]}
wait_drawn 40 "$last" || fail "no '$last': $(drawn_texts | cut -d' ' -f4- | tail -n 5 | tr '\n' '|')"
app_sync
dialog=$(find_window "Tarnivo message" 20) || fail "no message dialog"
text=$(text_window "$last")
shown=$(shown_lines "$text")
[ "$shown" = "$(printf '%s\n' "${expected[@]}")" ] || fail "the scrolled text holds
$shown"

# The dialog, frame and all, is on the screen; the text is taller than its view.
read -r dx dy <<<"$(window_origin "$(top_window "$dialog")")"
dh=$(xwininfo -id "$dialog" | awk '/Height:/ {print $2}')
[ "$dy" -ge 0 ] && [ $((dy + dh)) -le 400 ] || fail "the dialog lies at $dy, $dh high, on a screen 400 high"
view=$(xwininfo -children -id "$text" | awk '/Parent window id:/ {print $4}')
vh=$(xwininfo -id "$view" | awk '/Height:/ {print $2}')
th=$(xwininfo -id "$text" | awk '/Height:/ {print $2}')
[ "$th" -gt "$vh" ] || fail "the text ($th high) fits its view ($vh high): nothing to scroll"

# The wheel over the text moves it up, by three lines a notch, until its end is in view.
text_top() { xwininfo -id "$text" | awk '/Relative upper-left Y:/ {print $NF}'; }
read -r vx vy <<<"$(window_origin "$view")"
xdotool mousemove --sync $((vx + 20)) $((vy + 20))
before=$(text_top)
xdotool click 5
app_sync
after=$(text_top)
[ "$after" -lt "$before" ] || fail "a notch of the wheel did not scroll the text ($before, then $after)"
step=$((before - after))
line=$((th / ${#expected[@]}))
[ "$step" -ge $((2 * line)) ] && [ "$step" -le $((4 * line)) ] ||
  fail "a notch scrolled $step pixels; a line is about $line"
for _ in $(seq 1 40); do
  [ $(( $(text_top) + th )) -le "$vh" ] && break
  xdotool click 5
  app_sync
done
[ $(( $(text_top) + th )) -le "$vh" ] || fail "the wheel never brought the end of the text into view"

click_text OK
wait_for 20 window_unmapped "$dialog" || fail "OK did not close the message dialog"
click_widget '*buttonArea.Cancel'
wait_exit 20
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS after Cancel"
