#!/usr/bin/env bash
# A real CD stand-in: a read-only squashfs image on a loop device, mounted in a private
# mount namespace so that nothing outlives the test. The mount point shows the loaded
# icon and its volume; Eject through a stand-in eject that unmounts it empties the drive;
# with a shell whose current directory is inside the mount and a process with a file open
# there the unmount fails as for a busy drive: the user is told to eject by hand, in the
# same first line as ever, and both holders are named on the lines after it. /proc is
# read only after the failure (the program runs under strace, which records what it opens).
# The platform's own eject, run once without the stand-in, refuses the loop device and
# leaves it mounted: the same first line, with the bell, and its reason on a line below.
if [ -z "${TARNIVO_MEDIA_NAMESPACE:-}" ]; then
  skip() { echo "SKIPPED: $*"; exit 77; }
  [ "$(id -u)" = 0 ] || skip "mounting a loop device needs root"
  command -v mksquashfs >/dev/null || skip "mksquashfs is missing (squashfs-tools)"
  unshare -m true 2>/dev/null || skip "no private mount namespace (unshare -m) here"
  exec unshare -m --propagation private env TARNIVO_MEDIA_NAMESPACE=1 bash "$0" "$@"
fi
. "$(dirname "$0")/lib.sh"

mnt="$HOME/cdrom"
mkdir -p "$E2E_TMP/cd" "$mnt"
printf '4\n' >"$E2E_TMP/cd/IM"
head -c 6144 /dev/urandom >"$E2E_TMP/cd/volume.dat"
mksquashfs "$E2E_TMP/cd" "$E2E_TMP/cd.img" -quiet -no-progress -noappend >/dev/null ||
  fail "mksquashfs could not make the image"
load_cd() { mount -o loop,ro "$E2E_TMP/cd.img" "$mnt"; }
if ! load_cd 2>"$E2E_TMP/mount.err"; then
  echo "SKIPPED: the kernel cannot mount the image on a loop device: $(cat "$E2E_TMP/mount.err")"
  exit 77
fi
trap 'umount -l "$mnt" 2>/dev/null; e2e_cleanup' EXIT

mkdir -p "$E2E_TMP/bin"
cat >"$E2E_TMP/bin/eject" <<'STAND_IN'
#!/bin/sh
# The platform's eject refuses loop devices: unmount, as ejecting a CD does.
[ "$1" = "--" ] || exit 1
umount -- "$2"
STAND_IN
chmod +x "$E2E_TMP/bin/eject"
export PATH="$E2E_TMP/bin:$PATH"

printf '%s\n' "$mnt" >"$(resource_file)"
start_x
TARNIVO_WRAPPER=(strace -f -qq -e trace=openat -o "$E2E_TMP/opened.log")
# without the mount watch, which reads the mount table from the start
start_tarnivo "${NO_LIVE[@]}"
read_proc() { grep -E '/proc/self/mountinfo|/fdinfo' "$E2E_TMP/opened.log"; }
wait_for 20 rows_are 1 || fail "$(visible_rows) rows shown, expected 1"

row_is() {  # ICON LABEL COLOUR
  [ "$(icon_kind "$(row_icon 1)")" = "$1" ] && [ "$(row_label 1)" = "$2" ] &&
    [ "$(text_colour "$(row_path 1)")" = "$3" ]
}
expect_row() {
  wait_for 20 row_is "$@" ||
    fail "row 1: $(icon_kind "$(row_icon 1)"), '$(row_label 1)' in $(text_colour "$(row_path 1)"); expected $1, '$2' in $3"
}

expect_row loaded "$mnt  (Volume 4)" black

# Eject: the stand-in unmounts, the mount point is an empty drive.
click_widget '*mainrc.ctr.pb' 1
expect_row loaded "$mnt  (Volume 4)" crimson
trace_mark
click_widget '*buttonArea.Eject'
wait_last_text 20 "$(status_window)" "$mnt  has been ejected" || fail "status line: '$(status_text)'"
rang_bell && fail "the bell rang for an eject that worked"
[ "$(count_colour "$(status_window)" $RGB_DARKGREEN)" -gt 0 ] || fail "the success is not drawn in dark green"
expect_row empty "$mnt" black
mountpoint -q "$mnt" && fail "the CD is still mounted"
read_proc && fail "a successful eject read /proc"

# The CD goes back in; a shell in it keeps the drive busy.
load_cd || fail "the image could not be mounted again"
focus_window "$WIN"
key_menu e r
expect_row loaded "$mnt  (Volume 4)" black
# The shell waits in the open of a pipe that no one writes, its directory in the mount.
mkfifo "$E2E_TMP/never"
bash -c 'cd -- "$1" && read -r _ <"$2"' holder "$mnt" "$E2E_TMP/never" &
shell=$!
E2E_PIDS+=($shell)
sleep 300 3<"$mnt/volume.dat" &
reader=$!
E2E_PIDS+=($reader)
holders_in() {
  [ "$(readlink "/proc/$shell/cwd")" = "$mnt" ] && [ "$(readlink "/proc/$reader/fd/3")" = "$mnt/volume.dat" ]
}
wait_for 20 holders_in || fail "the holders did not get hold of the mount"

trace_mark
click_widget '*mainrc.ctr.path' 1
click_widget '*buttonArea.Eject'
dialog=$(find_window "Tarnivo message" 20) || fail "no message for the busy drive"
wait_drawn 20 "Unable to eject  $mnt, Try hardware eject." || fail "no 'Unable to eject' message"
message=$(text_window "Unable to eject  $mnt, Try hardware eject.")
for line in "In use by:" "bash (pid $shell, user root)" "sleep (pid $reader, user root)"; do
  wait_drawn 20 "$line" "$message" ||
    fail "the message does not say '$line': $(drawn_texts "$message" | cut -d' ' -f4- | tr '\n' '|')"
done
rang_bell || fail "no bell for the failed eject"
mountpoint -q "$mnt" || fail "the busy CD was unmounted"
read_proc >/dev/null || fail "the failed eject did not look in /proc"
click_text OK "$(text_window "Unable to eject  $mnt, Try hardware eject.")"
wait_for 20 window_unmapped "$dialog" || fail "OK did not close the message dialog"
expect_row loaded "$mnt  (Volume 4)" black

kill "$shell" "$reader"
click_widget '*buttonArea.Cancel'
wait_exit 20
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS after Cancel"

# The platform's own eject, once, with no stand-in: it refuses a loop device ("is not
# hot-pluggable device", status 1) and leaves the CD mounted, so the entry gets the
# message to eject by hand, with the bell.
system_path=${PATH#"$E2E_TMP/bin:"}
real_eject=$(PATH=$system_path command -v eject) || fail "eject is not installed"
[ "$real_eject" != "$E2E_TMP/bin/eject" ] || fail "the stand-in is still first on PATH"
TARNIVO_WRAPPER=()
PATH=$system_path start_tarnivo
wait_for 20 rows_are 1 || fail "real eject: $(visible_rows) rows shown, expected 1"
expect_row loaded "$mnt  (Volume 4)" black
trace_mark
click_widget '*mainrc.ctr.path' 1
click_widget '*buttonArea.Eject'
dialog=$(find_window "Tarnivo message" 30) || fail "real eject: no message; stderr: $(cat "$E2E_TMP/stderr")"
wait_drawn 20 "Unable to eject  $mnt, Try hardware eject." ||
  fail "real eject: no 'Unable to eject' message: $(drawn_texts | tail -5 | cut -d' ' -f4- | tr '\n' '|')"
rang_bell || fail "real eject: no bell"
grep -q "is not hot-pluggable device" "$E2E_TMP/stderr" ||
  fail "real eject: $real_eject did not refuse the loop device: $(cat "$E2E_TMP/stderr")"
# Its reason, relayed to the program's standard error, is in the message as well.
reason=$(grep "is not hot-pluggable device" "$E2E_TMP/stderr" | tail -n 1)
message=$(text_window "Unable to eject  $mnt, Try hardware eject.")
wait_drawn 20 "${reason:0:80}" "$message" ||
  fail "real eject: the message does not say '$reason': $(drawn_texts "$message" | cut -d' ' -f4- | tr '\n' '|')"
mountpoint -q "$mnt" || fail "real eject: the CD was unmounted"
click_text OK "$(text_window "Unable to eject  $mnt, Try hardware eject.")"
wait_for 20 window_unmapped "$dialog" || fail "real eject: OK did not close the message dialog"
expect_row loaded "$mnt  (Volume 4)" black
click_widget '*buttonArea.Cancel'
wait_exit 20
[ "$EXIT_STATUS" = 0 ] || fail "real eject: exit status $EXIT_STATUS after Cancel"
