#!/usr/bin/env bash
# One press of Eject on four entries with a stand-in eject first on PATH: the first drive
# stays loaded and the command says why on its standard error (more lines than are shown,
# one longer than 80 characters, one with a control byte), the second is empty, the third
# hangs until ejectTimeout kills the command, the fourth is ejected. The dialog shows every
# message in entry order, each failure with what the command said or that it was killed;
# the bell rings once for each failure; the program's standard error still carries all the
# command wrote.
. "$(dirname "$0")/lib.sh"
start_x
mkdir -p "$E2E_TMP/bin"
cat >"$E2E_TMP/bin/eject" <<'STAND_IN'
#!/bin/sh
[ "$1" = "--" ] || exit 1
[ -e "$2/say" ] && cat "$2/say" >&2
[ -e "$2/hang" ] && exec sleep 30
[ -e "$2/stuck" ] && exit 1
find "$2" -mindepth 1 -delete
STAND_IN
chmod +x "$E2E_TMP/bin/eject"
export PATH="$E2E_TMP/bin:$PATH"

said=$(make_drive said loaded 1)
empty=$(make_drive empty empty)
hung=$(make_drive hung loaded 3)
fine=$(make_drive fine loaded 4)
touch "$said/stuck" "$hung/hang"
long="eject: $(printf 'x%.0s' $(seq 1 100))"
printf 'eject: looking for the drive\n\neject: %s: not found mountpoint or device\n%s\n\033[1mDevice or resource busy\n' \
  "$said" "$long" >"$said/say"
printf 'eject: waiting for the drive to answer\n' >"$hung/say"
printf '%s\n' "$said" "$empty" "$hung" "$fine" >"$(resource_file)"

start_tarnivo -xrm '*ejectTimeout: 2'
wait_for 20 rows_are 4 || fail "$(visible_rows) rows shown, expected 4"
for row in 1 2 3 4; do click_widget '*mainrc.ctr.pb' "$row"; done
trace_mark
click_widget '*buttonArea.Eject'
# The press ends with the refresh after the last entry, whose eject worked.
wait_last_text 30 "$(status_window)" "$fine  has been ejected" || fail "status line: '$(status_text)'"
app_sync
dialog=$(find_window "Tarnivo message" 20) || fail "no message dialog"
first="Unable to eject  $said, Try hardware eject."
wait_drawn 20 "$first" || fail "no '$first': $(drawn_texts | cut -d' ' -f4- | tr '\n' '|')"
message=$(text_window "$first")

expected="$first
eject: $said: not found mountpoint or device
${long:0:80}
\\x1B[1mDevice or resource busy
$empty seems to be empty, Cannot eject
Unable to eject  $hung, Try hardware eject.
eject: waiting for the drive to answer
eject did not end within 2 seconds (ejectTimeout) and was killed"
shown=$(shown_lines "$message")
[ "$shown" = "$expected" ] || fail "the dialog shows
$shown
expected
$expected"
drawn_texts "$message" | cut -d' ' -f4- | grep -F 'looking for the drive' >/dev/null &&
  fail "a fourth line from the end of what eject said was shown"
[ "$(bells_rung)" = 2 ] || fail "the bell rang $(bells_rung) times, expected once for each of the two failures"

# What the command wrote reaches the program's standard error, every byte of it.
expected_errors=$(cat "$said/say" "$hung/say")
[ "$(cat "$E2E_TMP/stderr")" = "$expected_errors" ] || fail "standard error:
$(cat -A "$E2E_TMP/stderr")"

focus_window "$dialog"
press Return
wait_for 20 window_unmapped "$dialog" || fail "Return did not close the message dialog"
click_widget '*buttonArea.Cancel'
wait_exit 20
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS after Cancel"
