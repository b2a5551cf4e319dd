#!/usr/bin/env bash
# The window follows the local drives by itself: a CD mounted on a loop device at an
# entry's path shows as loaded with its volume within a second, without a Refresh and
# with no look run before the mount; unmounted, it shows empty again. Nothing of it is
# said on the program's output, no bell rings and no dialog comes up. Iconified, the window
# runs no look even when a mount changes; shown again, it looks once at every entry. With
# watchMounts off, a mount changes nothing until the user's Refresh. Entries under
# hostsPrefix are looked at on the heartbeat, which runs no look while the window is
# iconified and goes on once it is shown again. The program runs under strace, which
# records every program it starts; it runs in a private mount namespace.
if [ -z "${TARNIVO_MEDIA_NAMESPACE:-}" ]; then
  skip() { echo "SKIPPED: $*"; exit 77; }
  [ "$(id -u)" = 0 ] || skip "mounting a loop device needs root"
  command -v mksquashfs >/dev/null || skip "mksquashfs is missing (squashfs-tools)"
  unshare -m true 2>/dev/null || skip "no private mount namespace (unshare -m) here"
  exec unshare -m --propagation private env TARNIVO_MEDIA_NAMESPACE=1 bash "$0" "$@"
fi
. "$(dirname "$0")/lib.sh"

mnt="$HOME/cdrom"
other=$(make_drive other loaded 2)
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
umount "$mnt"
trap 'umount -l "$mnt" 2>/dev/null || true; e2e_cleanup' EXIT

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
EXECS="$E2E_TMP/execs.log"
# looks_run: how many listings the program has started so far.
looks_run() { grep -c 'execve("/usr/bin/ls"' "$EXECS" || true; }
looks_at_least() { [ "$(looks_run)" -ge "$1" ]; }
rows_show() { [ "$(icon_kind "$(row_icon 1)")" = "$1" ] && [ "$(row_label 1)" = "$2" ]; }
# shows_within MS ICON LABEL: row 1 shows it within MS milliseconds of T0.
shows_within() {
  wait_for 20 rows_show "$2" "$3" || fail "row 1 shows $(icon_kind "$(row_icon 1)") '$(row_label 1)', expected $2 '$3'"
  local took=$(( $(now_ms) - T0 ))
  note "row 1 showed $2 '$3' $took ms after the change"
  [ "$took" -le "$1" ] || fail "row 1 took $took ms to show $2 '$3' (at most $1 ms)"
}

printf '%s\n' "$mnt" "$other" >"$(resource_file)"
start_x
TARNIVO_WRAPPER=(strace -f --seccomp-bpf -qq -e trace=execve -o "$EXECS")
start_tarnivo
wait_for 20 rows_show empty "$mnt" || fail "row 1 does not show the empty drive"
expect_other() { [ "$(row_label 2)" = "$other  (Volume 2)" ] || fail "row 2 shows '$(row_label 2)'"; }
expect_other

# Idle: no look at all.
before=$(looks_run)
sleep 2
[ "$(looks_run)" = "$before" ] || fail "an idle window ran $(( $(looks_run) - before )) listings"

# Mounted: loaded with its volume, within a second; the other row keeps its selection and
# the keyboard focus.
click_widget '*mainrc.ctr.path' 2
wait_for 10 eval '[ "$(text_colour "$(row_path 2)")" = crimson ]' || fail "a click did not select row 2"
trace_mark
T0=$(now_ms)
load_cd
shows_within 1000 loaded "$mnt  (Volume 4)"
expect_other
[ "$(text_colour "$(row_path 2)")" = crimson ] || fail "row 2 lost its selection when row 1 changed"
[ "$(focused_row)" = 2 ] || fail "the focus moved to '$(focused_row)' when row 1 changed"
click_widget '*mainrc.ctr.path' 2
wait_for 10 eval '[ "$(text_colour "$(row_path 2)")" = black ]' || fail "a click did not unselect row 2"
T0=$(now_ms)
umount "$mnt"
shows_within 1000 empty "$mnt"
rang_bell && fail "the bell rang for a look the program made on its own"
[ "$(count_windows 'Tarnivo message')" = 0 ] || fail "a message dialog came up"
[ ! -s "$E2E_TMP/stdout" ] || fail "the program wrote on its output: $(cat "$E2E_TMP/stdout")"
[ ! -s "$E2E_TMP/stderr" ] || fail "the program wrote on its error output: $(cat "$E2E_TMP/stderr")"

# Iconified: a mount runs no look; shown again, one look of every entry.
xdotool windowminimize --sync "$WIN"
wait_for 20 window_unmapped "$WIN" || fail "the window was not iconified"
before=$(looks_run)
load_cd
sleep 2
[ "$(looks_run)" = "$before" ] || fail "an iconified window ran $(( $(looks_run) - before )) listings"
T0=$(now_ms)
xdotool windowmap --sync "$WIN"
shows_within 1000 loaded "$mnt  (Volume 4)"
expect_other
wait_for 10 looks_at_least $((before + 2)) || true
sleep 1
[ "$(looks_run)" = $((before + 2)) ] || fail "shown again, the window ran $(( $(looks_run) - before )) listings, not 2"
umount "$mnt"
wait_for 20 rows_show empty "$mnt" || fail "row 1 does not show the empty drive after the unmount"

# Done: the host contract is as ever.
focus_window "$WIN"
click_widget '*buttonArea.Done'
wait_exit 20
[ "$EXIT_STATUS" = 7 ] || fail "Done ended with $EXIT_STATUS"
[ "$(cat "$E2E_TMP/stdout")" = 7 ] || fail "Done printed '$(cat "$E2E_TMP/stdout")'"
[ "$(cat "$(resource_file)")" = "$(printf '%s\n' "$mnt" "$other")" ] || fail "the list changed: $(cat "$(resource_file)")"

# The watch turned off: a mount shows nothing until the user's Refresh.
TARNIVO_WRAPPER=()
start_tarnivo -xrm '*watchMounts: False'
wait_for 20 rows_show empty "$mnt" || fail "without the watch, row 1 does not show the empty drive"
load_cd
sleep 2
rows_show empty "$mnt" || fail "without the watch, the mount showed by itself"
focus_window "$WIN"
key_menu e r
wait_for 20 rows_show loaded "$mnt  (Volume 4)" || fail "without the watch, Refresh does not show the CD"

click_widget '*buttonArea.Cancel'
wait_exit 20

# The heartbeat: with hostsPrefix over both drives, they are looked at every second, but
# not while the window is iconified; shown again, at once, then every second again.
: >"$EXECS"
TARNIVO_WRAPPER=(strace -f --seccomp-bpf -qq -e trace=execve -o "$EXECS")
start_tarnivo -xrm "*hostsPrefix: $HOME/" -xrm '*pollInterval: 1'
wait_for 20 rows_show loaded "$mnt  (Volume 4)" || fail "with the heartbeat, row 1 does not show the CD"
before=$(looks_run)
wait_for 10 looks_at_least $((before + 4)) || fail "the heartbeat ran $(( $(looks_run) - before )) listings in 10 s"
xdotool windowminimize --sync "$WIN"
wait_for 20 window_unmapped "$WIN" || fail "the window was not iconified"
sleep 1.2  # a beat under way when the window went may still end
before=$(looks_run)
sleep 2.5
[ "$(looks_run)" = "$before" ] || fail "the heartbeat of an iconified window ran $(( $(looks_run) - before )) listings"
umount "$mnt"
T0=$(now_ms)
xdotool windowmap --sync "$WIN"
shows_within 1500 empty "$mnt"
wait_for 10 looks_at_least $((before + 6)) || fail "shown again, the heartbeat did not go on: $(( $(looks_run) - before )) listings"
