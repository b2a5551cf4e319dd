#!/usr/bin/env bash
# An eject command that leaves a process behind holding its output: the stand-in eject
# first on PATH empties the drive, starts "sleep 30" in the background with its standard
# output and error, and exits. The eject is judged once the command has ended, not once
# its output closes: with ejectTimeout at 8 s the drive is told ejected within a few
# seconds of the click, while the sleep still holds the pipe.
. "$(dirname "$0")/lib.sh"
start_x
mkdir -p "$E2E_TMP/bin"
cat >"$E2E_TMP/bin/eject" <<STAND_IN
#!/bin/sh
[ "\$1" = "--" ] || exit 1
find "\$2" -mindepth 1 -delete
sleep 30 &
echo \$! >"$E2E_TMP/background"
echo "ejected \$2"
STAND_IN
chmod +x "$E2E_TMP/bin/eject"
export PATH="$E2E_TMP/bin:$PATH"

drive=$(make_drive cd1 loaded 2)
printf '%s\n' "$drive" >"$(resource_file)"
start_tarnivo -xrm '*ejectTimeout: 8'
wait_for 20 rows_are 1 || fail "$(visible_rows) rows shown, expected 1"
row_is() { [ "$(icon_kind "$(row_icon 1)")" = "$1" ] && [ "$(row_label 1)" = "$2" ]; }
wait_for 20 row_is loaded "$drive  (Volume 2)" || fail "row 1 shows $(icon_kind "$(row_icon 1)"), '$(row_label 1)'"
click_widget '*mainrc.ctr.pb' 1

# The click on Eject goes without app_sync, which would wait for the eject itself.
read -r x y w h v <<<"$(widget_geometry '*buttonArea.Eject')"
xdotool mousemove --sync $((x + w / 2)) $((y + h / 2))
t0=$(date +%s%N)
xdotool click 1
wait_last_text 20 "$(status_window)" "$drive  has been ejected" || fail "status line: '$(status_text)'"
took=$(( ($(date +%s%N) - t0) / 1000000 ))
note "the eject was told after $took ms"
bg=$(cat "$E2E_TMP/background")
E2E_PIDS+=("$bg")
kill -0 "$bg" 2>/dev/null || fail "the background sleep had ended already: nothing held the output"
[[ $(readlink "/proc/$bg/fd/1") == pipe:* ]] || fail "the background sleep's output is $(readlink "/proc/$bg/fd/1"), not the command's pipe"
[ "$took" -le 5000 ] || fail "the eject was told after $took ms: it waited for the background process's output"
wait_for 20 row_is empty "$drive" || fail "row 1 shows $(icon_kind "$(row_icon 1)"), '$(row_label 1)' after the eject"
grep -qx "ejected $drive" "$E2E_TMP/stdout" || fail "the command's output was not relayed: $(cat "$E2E_TMP/stdout")"

click_widget '*buttonArea.Cancel'
wait_exit 20
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS after Cancel"
kill "$bg" 2>/dev/null || true
