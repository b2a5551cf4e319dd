#!/usr/bin/env bash
# The program and the X session. A display that cannot be opened ends it with status 1,
# nothing on standard output and "Error: Can't open display: NAME" naming the display the
# command line chose, the way the toolkit's own start-up (that of the warning window)
# names it. A running program carries WM_COMMAND, the command line as it was given, so
# that xlsclients and session managers see it.
. "$(dirname "$0")/lib.sh"
: "${TARNIVO_WARNING_BIN:?run through ctest}"

# Display numbers with no server behind them.
free_displays=()
for n in $(shuf -i 50000-59999 -n 40); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || free_displays+=(":$n")
done
[ ${#free_displays[@]} -ge 6 ] || fail "no free display numbers"
read -r bad1 bad2 bad3 bad4 bad5 bad6 <<<"${free_displays[*]:0:6}"

start_x --no-wm
good=$DISPLAY

# DISPLAY | arguments | the display named in the message
cases=(
  "$good|-display $bad1|$bad1"
  "$bad2||$bad2"
  "$bad2|-display $bad3|$bad3"
  "$bad2|-disp $bad4|$bad4"
  "$good|-xrm *display:$bad5|$bad5"
  "$bad2|-s Hello -display $bad6|$bad6"
  "$bad2|-title -display|$bad2"
  "||"
)
for c in "${cases[@]}"; do
  IFS='|' read -r env args want <<<"$c"
  what="DISPLAY='$env' tarnivo $args"
  read -r -a argv <<<"$args"
  set +e
  if [ -n "$env" ]; then
    DISPLAY=$env TARNIVO=1 timeout 30 "$TARNIVO_BIN" "${argv[@]}" >"$E2E_TMP/stdout" 2>"$E2E_TMP/stderr"
  else
    env -u DISPLAY TARNIVO=1 timeout 30 "$TARNIVO_BIN" "${argv[@]}" >"$E2E_TMP/stdout" 2>"$E2E_TMP/stderr"
  fi
  status=$?
  set -e
  [ "$status" = 1 ] || fail "$what: exit status $status, expected 1; stderr: $(cat "$E2E_TMP/stderr")"
  [ ! -s "$E2E_TMP/stdout" ] || fail "$what: printed '$(cat "$E2E_TMP/stdout")'"
  [ "$(cat "$E2E_TMP/stderr")" = "Error: Can't open display: $want" ] ||
    fail "$what: standard error '$(cat "$E2E_TMP/stderr")', expected the display '$want'"
  # The toolkit's own start-up, given the same command line, names the same display.
  set +e
  if [ -n "$env" ]; then
    DISPLAY=$env timeout 30 "$TARNIVO_WARNING_BIN" "${argv[@]}" >/dev/null 2>"$E2E_TMP/toolkit"
  else
    env -u DISPLAY timeout 30 "$TARNIVO_WARNING_BIN" "${argv[@]}" >/dev/null 2>"$E2E_TMP/toolkit"
  fi
  set -e
  cmp -s "$E2E_TMP/stderr" "$E2E_TMP/toolkit" ||
    fail "$what: the program says '$(cat "$E2E_TMP/stderr")', the toolkit '$(cat "$E2E_TMP/toolkit")'"
done

# WM_COMMAND holds every argument as given, the toolkit's own options among them.
start_tarnivo -s Session_test -xrm 'tarnivo.unused: 1'
want="WM_COMMAND(STRING) = { \"$TARNIVO_BIN\", \"-s\", \"Session_test\", \"-xrm\", \"tarnivo.unused: 1\" }"
got=$(xprop -id "$WIN" WM_COMMAND)
[ "$got" = "$want" ] || fail "the main window's $got, expected $want"
xlsclients -l >"$E2E_TMP/clients"
grep -qxF "  Command:  $TARNIVO_BIN -s Session_test -xrm 'tarnivo.unused: 1'" "$E2E_TMP/clients" ||
  fail "xlsclients does not list the program: $(cat "$E2E_TMP/clients")"
click_widget '*buttonArea.Cancel'
wait_exit 20
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS after Cancel"
