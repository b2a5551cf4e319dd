#!/usr/bin/env bash
# Outside the Tarnivo mode (TARNIVO unset) the program shows the warning window with its
# one button, Continue; pressing it (mouse, then keyboard) ends the program with status 0
# and nothing printed. TARNIVO set to the empty string starts the program as usual.
. "$(dirname "$0")/lib.sh"
start_x
drive=$(make_drive cd1 loaded 3)
printf '%s\n' "$drive" >"$(resource_file)"
cp "$(resource_file)" "$E2E_TMP/original"
text="You are not executing in the Tarnivo mode"

for how in mouse keyboard; do
  note "Continue from the $how"
  trace_mark
  TRACE_START=$TRACE_MARK
  env -u TARNIVO DISPLAY="$E2E_APP_DISPLAY" "$TARNIVO_BIN" >"$E2E_TMP/stdout" 2>"$E2E_TMP/stderr" &
  TARNIVO_PID=$!
  E2E_PIDS+=($TARNIVO_PID)
  wait_drawn 20 "$text" || fail "no warning '$text'"
  box=$(text_window "$text")
  wait_drawn 20 Continue "$box" || fail "the warning has no Continue button"
  # The warning's box holds the text and the one button, and nothing else.
  [ "$(drawn_texts "$box" | cut -d' ' -f4- | sort -u | tr '\n' '|')" = "Continue|$text|" ] ||
    fail "the warning shows: $(drawn_texts "$box" | cut -d' ' -f4- | sort -u | tr '\n' '|')"
  [ "$(count_colour "$box" $RGB_BLACK)" -gt 0 ] || fail "the warning is not drawn"
  # No main window: the program opens no display of its own on this path.
  find_window Tarnivo 0 >/dev/null && fail "the main window was shown outside the Tarnivo mode"
  if [ $how = mouse ]; then
    click_text Continue "$box"
  else
    focus_window "$(top_window "$box")"
    xdotool key Return
  fi
  wait_exit 20
  [ "$EXIT_STATUS" = 0 ] || fail "$how: exit status $EXIT_STATUS, expected 0"
  [ ! -s "$E2E_TMP/stdout" ] || fail "$how: the program printed '$(cat "$E2E_TMP/stdout")'"
  cmp -s "$E2E_TMP/original" "$(resource_file)" || fail "$how: the file changed"
done

note "TARNIVO set to the empty string"
TARNIVO="" start_tarnivo
wait_for 20 rows_are 1 || fail "TARNIVO='': $(visible_rows) rows shown, expected 1"
click_widget '*buttonArea.Cancel'
wait_exit 20
[ "$EXIT_STATUS" = 0 ] || fail "TARNIVO='': exit status $EXIT_STATUS after Cancel"
[ "$(cat "$E2E_TMP/stdout")" = 0 ] || fail "TARNIVO='': stdout '$(cat "$E2E_TMP/stdout")'"
