#!/usr/bin/env bash
# A drive reached through a symbolic link, as /media/cdrom -> cdrom0: a squashfs image on a
# loop device mounted at cdrom0 in a private mount namespace, the list entry the link
# beside it, a shell whose current directory is in the mount, and a stand-in eject that
# fails and leaves the CD mounted. The failed-eject message names the shell as what keeps
# the drive busy, and not the scan that found it.
CD_VOLUME=6
. "$(dirname "$0")/linked_cd_lib.sh"

mkdir -p "$E2E_TMP/bin"
cat >"$E2E_TMP/bin/eject" <<STAND_IN
#!/bin/sh
# A drive that will not eject: the CD stays mounted.
echo "\$*" >>"$E2E_TMP/eject.log"
exit 1
STAND_IN
chmod +x "$E2E_TMP/bin/eject"
export PATH="$E2E_TMP/bin:$PATH"

printf '%s\n' "$link" >"$(resource_file)"
start_x
start_tarnivo
wait_for 20 rows_are 1 || fail "$(visible_rows) rows shown, expected 1"

# The shell waits in the open of a pipe that no one writes, its directory in the mount.
mkfifo "$E2E_TMP/never"
bash -c 'cd -- "$1" && read -r _ <"$2"' holder "$link" "$E2E_TMP/never" &
shell=$!
E2E_PIDS+=($shell)
wait_for 20 eval '[ "$(readlink "/proc/$shell/cwd")" = "$real" ]' || fail "the shell did not get into the mount"

trace_mark
click_widget '*mainrc.ctr.path' 1
click_widget '*buttonArea.Eject'
dialog=$(find_window "Tarnivo message" 20) || fail "no message for the busy drive"
wait_drawn 20 "Unable to eject  $link, Try hardware eject." || fail "no 'Unable to eject' message"
grep -qxF -- "-- $link" "$E2E_TMP/eject.log" || fail "eject was not run as 'eject -- $link': $(cat "$E2E_TMP/eject.log")"
message=$(text_window "Unable to eject  $link, Try hardware eject.")
said() { drawn_texts "$message" | cut -d' ' -f4-; }
for line in "In use by:" "bash (pid $shell, user root)"; do
  wait_drawn 20 "$line" "$message" || fail "the message does not say '$line': $(said | tr '\n' '|')"
done
said | grep -F tarnivo-holders && fail "the scan named itself: $(said | tr '\n' '|')"
mountpoint -q "$real" || fail "the CD was unmounted"
click_text OK "$(text_window "Unable to eject  $link, Try hardware eject.")"
wait_for 20 window_unmapped "$dialog" || fail "OK did not close the message dialog"

kill "$shell"
click_widget '*buttonArea.Cancel'
wait_exit 20
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS after Cancel"
