#!/usr/bin/env bash
# A remote drive whose host is dead: a squashfs image mounted with squashfuse stands for
# the host's mount (/hosts/<host>), and its server is stopped, so every listing, read test
# and open under it blocks as on a hard-mounted NFS server that no longer answers. With
# probeTimeout and ejectTimeout at 2 s, start-up, Refresh, Add and Eject each come back
# within their bounds plus a little, show the invalid-path icon and say that the path did
# not answer, and the window repaints and answers afterwards; a dead entry at start-up is
# kept, and Done saves it.

# A private mount namespace, so that a failed run leaves no mount behind.
if [ "$(id -u)" = 0 ] && [ -z "${TARNIVO_HANG_NS:-}" ] && unshare -m true 2>/dev/null; then
  TARNIVO_HANG_NS=1 exec unshare -m --propagation private bash "$0" "$@"
fi

. "$(dirname "$0")/lib.sh"

command -v xrefresh >/dev/null || { echo "SKIPPED: xrefresh is missing (scripts/install-deps installs it)"; exit 77; }

# The leak check at exit stops every thread first, and an abandoned look that is still
# blocked on the dead mount cannot be stopped: the program would never end. Memory errors
# are still caught.
if [ -n "${TARNIVO_SANITIZED:-}" ]; then export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"; fi

BOUND=2            # probeTimeout and ejectTimeout
SLACK_MS=3000      # what "a little" allows on a loaded machine; an unbounded wait never ends

# ---- the dead host ----------------------------------------------------------------------
. "$(dirname "$0")/dead_host_lib.sh"

# ---- helpers ----------------------------------------------------------------------------
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# within WHAT START_MS LEAST_MS MOST_MS: the time since START_MS lies between the two.
within() {
  local took=$(( $(now_ms) - $2 ))
  note "$1 came back after $took ms (allowed $3 .. $4 ms)"
  [ "$took" -ge "$3" ] || fail "$1 came back after $took ms: the look did not block, the host is not dead"
  [ "$took" -le "$4" ] || fail "$1 came back after $took ms, more than the bound allows ($4 ms)"
}

# The program answers: its event loop runs (the editres request is served by the program
# itself, not by the X server).
answers() { XWIDGET_TIMEOUT=2 "$XWIDGET" "$WIN" tree >/dev/null; }

# The rows' windows, found while the program answers (the widgets live as long as it does).
label_of() { last_text "${PATHW[$1]}"; }
colour_is() { [ "$(text_colour "${PATHW[$1]}")" = "$2" ]; }
row_is() { [ "$(icon_kind "${ICON[$1]}")" = "$2" ] && [ "$(label_of "$1")" = "$3" ]; }
expect_row() {  # ROW ICON LABEL
  wait_for 10 row_is "$@" || fail "row $1: icon $(icon_kind "${ICON[$1]}"), label '$(label_of "$1")'; expected $2, '$3'"
}

# repaints ROW ICON LABEL...: the whole screen is covered and uncovered (xrefresh): the
# X server clears what was under, and only the program can draw the icons and texts again.
repaints() {
  trace_mark
  xrefresh
  while [ $# -ge 3 ]; do
    wait_for 10 row_is "$1" "$2" "$3" || fail "after a repaint, row $1 shows icon $(icon_kind "${ICON[$1]}"), '$(label_of "$1")'"
    shift 3
  done
  answers || fail "the window does not answer"
}

# busy_shown: the watch window (an input-only child of the main window as large as the
# screen) is on the screen: the program shows that it waits.
busy_shown() {
  local c
  for c in $(xwininfo -children -id "$WIN" | awk '/^ +0x/ && / 1280x1024\+0\+0 / { print $1 }'); do
    xwininfo -id "$c" | grep -q 'Map State: IsViewable' && return 0
  done
  return 1
}

dismiss_message() {  # TEXT
  local dialog
  dialog=$(find_window "Tarnivo message" 20) || fail "no message dialog"
  click_text OK "$(text_window "$1")"
  wait_for 20 window_unmapped "$dialog" || fail "OK did not close the message dialog"
}

# A stand-in eject first on PATH: it notes its arguments, then looks at the drive, which
# hangs on the dead host as the real command would.
mkdir -p "$E2E_TMP/bin"
cat >"$E2E_TMP/bin/eject" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"$E2E_TMP/eject-calls"
for last; do :; done
exec cat "\$last/IM"
EOF
chmod +x "$E2E_TMP/bin/eject"
export PATH="$E2E_TMP/bin:$PATH"

start_x
# wide enough for the label of a path that does not answer
ARGS=(-xrm "*probeTimeout: $BOUND" -xrm "*ejectTimeout: $BOUND" "${NO_LIVE[@]}" -geometry 900x400)
B=$((BOUND * 1000))

loaded=$(make_drive cd1 loaded "3
")
empty=$(make_drive cd2 empty)

# ---- start-up with the dead entry in the list --------------------------------------------
printf '%s\n' "$loaded" "$DEAD" "$empty" >"$(resource_file)"
kill_host
t0=$(now_ms)
start_tarnivo "${ARGS[@]}"
# The window is on the screen while the list is loaded, with the watch cursor.
wait_for "$BOUND" busy_shown || fail "no watch cursor while the list was loaded"
kept="This path did not answer within $BOUND seconds and was kept in the list: $DEAD"
wait_drawn $((BOUND + 20)) "$kept" || fail "start-up did not say the dead entry was kept"
# The read test of the dead path at load costs the bound; the refresh that ends the load
# does not list it again.
within "start-up" "$t0" $((B - 100)) $((B + SLACK_MS + 2000))
dismiss_message "$kept"
wait_for 10 rows_are 3 || fail "$(visible_rows) rows shown, expected 3"
[ "$(status_text)" != "1 invalid path(s) found in resource file" ] || fail "the kept entry was counted invalid"
declare -A ICON=([1]=$(row_icon 1) [2]=$(row_icon 2) [3]=$(row_icon 3))
declare -A PATHW=([1]=$(row_path 1) [2]=$(row_path 2) [3]=$(row_path 3))
expect_row 1 loaded "$loaded  (Volume 3)"
expect_row 2 invalid "$DEAD  (not answering)"
expect_row 3 empty "$empty"
repaints 1 loaded "$loaded  (Volume 3)" 2 invalid "$DEAD  (not answering)" 3 empty "$empty"
click_widget '*buttonArea.Cancel'
wait_exit 20
[ "$EXIT_STATUS" = 0 ] || fail "Cancel: exit status $EXIT_STATUS"

# ---- the host dies while its entry is listed -----------------------------------------------
revive_host
plain="$HOME/plain"
echo "not a drive" >"$plain"
printf '%s\n' "$loaded" "$DEAD" "$plain" >"$(resource_file)"
start_tarnivo "${ARGS[@]}"
wait_for 20 rows_are 3 || fail "$(visible_rows) rows shown, expected 3"
declare -A ICON=([1]=$(row_icon 1) [2]=$(row_icon 2) [3]=$(row_icon 3))
declare -A PATHW=([1]=$(row_path 1) [2]=$(row_path 2) [3]=$(row_path 3))
expect_row 2 loaded "$DEAD  (Volume 7)"
click_widget '*mainrc.ctr.pb' 2  # selected for the Eject below, while the host answers
wait_for 10 colour_is 2 crimson || fail "a click did not select row 2"
kill_host

# Refresh (Edit > Refresh by its mnemonics): one listing hangs and is abandoned. While it
# waits, the watch cursor shows, and the window is repainted when it is uncovered: the
# label it had before the Refresh can only be drawn again during the wait.
focus_window "$WIN"
t0=$(now_ms)
xdotool keydown Alt_L
xdotool key e
xdotool keyup Alt_L
xdotool key r
wait_for "$BOUND" busy_shown || fail "Refresh: no watch cursor while it waited"
trace_mark
xrefresh
wait_drawn "$BOUND" "$DEAD  (Volume 7)" || fail "the window was not repainted while the Refresh waited"
wait_for $((BOUND + 20)) row_is 2 invalid "$DEAD  (not answering)" || fail "Refresh: row 2 shows $(icon_kind "${ICON[2]}"), '$(label_of 2)'"
within "Refresh" "$t0" $((B - 100)) $((B + 200 + SLACK_MS))
expect_row 1 loaded "$loaded  (Volume 3)"
expect_row 3 invalid "$plain"
colour_is 2 crimson || fail "Refresh lost the selection of row 2"
repaints 1 loaded "$loaded  (Volume 3)" 2 invalid "$DEAD  (not answering)" 3 invalid "$plain"

# Add: a path typed on the dead host is refused: it did not answer.
typed="$HOST/other"
click_widget '*buttonArea.Add...'
prompt=$(find_window "Add Path" 20) || fail "no Add Path dialog"
focus_window "$prompt"
xdotool type --delay 10 "$typed"
trace_mark
t0=$(now_ms)
xdotool key Return
refusal="$typed did not answer within $BOUND seconds, so nothing was changed"
wait_drawn $((BOUND + 20)) "$refusal" || fail "Add: no refusal of the dead path"
within "Add" "$t0" $((B - 100)) $((B + 200 + SLACK_MS))
dismiss_message "$refusal"
wait_for 10 rows_are 3 || fail "Add changed the list: $(visible_rows) rows"
repaints 1 loaded "$loaded  (Volume 3)" 2 invalid "$DEAD  (not answering)" 3 invalid "$plain"

# Eject of the dead entry: its probe does not answer, so no eject command is run (it would
# only block as well): the failure comes after the probe and the final refresh.
trace_mark
t0=$(now_ms)
click_widget '*buttonArea.Eject'
wait_drawn $((2 * BOUND + 30)) "Unable to eject  $DEAD, Try hardware eject." || fail "Eject: no failure message"
within "Eject" "$t0" $((B - 100)) $((2 * B + 2 * 200 + SLACK_MS))
rang_bell || fail "the failed eject rang no bell"
[ ! -e "$E2E_TMP/eject-calls" ] || fail "the eject command was run on the dead drive: $(cat "$E2E_TMP/eject-calls")"
dismiss_message "Unable to eject  $DEAD, Try hardware eject."
expect_row 2 invalid "$DEAD  (not answering)"
wait_for 10 colour_is 2 black || fail "Eject left row 2 selected"
repaints 1 loaded "$loaded  (Volume 3)" 2 invalid "$DEAD  (not answering)" 3 invalid "$plain"

# Every listing and eject it killed has been reaped: no zombie child is left.
no_zombie() { ! ps --ppid "$TARNIVO_PID" -o stat= | grep -q '^Z'; }
wait_for 10 no_zombie || fail "zombie children left: $(ps --ppid "$TARNIVO_PID" -o pid=,stat=,args=)"

# Done while the host is still dead: saved at once, the dead entry kept.
focus_window "$WIN"
xdotool key ctrl+c
wait_exit 20
[ "$EXIT_STATUS" = 7 ] || fail "Done: exit status $EXIT_STATUS, expected 7"
[ "$(cat "$E2E_TMP/stdout")" = 7 ] || fail "stdout: '$(cat "$E2E_TMP/stdout")'"
printf '%s\n' "$loaded" "$DEAD" "$plain" >"$E2E_TMP/expected"
cmp -s "$E2E_TMP/expected" "$(resource_file)" || fail "the saved list: $(cat "$(resource_file)")"
