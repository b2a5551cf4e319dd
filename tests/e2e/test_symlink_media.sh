#!/usr/bin/env bash
# The usual drive, /media/cdrom -> cdrom0: a squashfs image on a loop device mounted at
# cdrom0 in a private mount namespace, and a symbolic link beside it. Typed into Add Path,
# the link is taken and shows the loaded icon and the CD's volume; Eject hands the link to
# eject as it is, and a stand-in eject that unmounts the CD is reported as ejected, the row
# then an empty drive. A link to a plain file and a dangling link stay invalid, and the
# list keeps the link itself.
CD_VOLUME=4
. "$(dirname "$0")/linked_cd_lib.sh"

printf 'not a drive\n' >"$HOME/notes"
ln -s notes "$HOME/to-a-file"
ln -s nowhere "$HOME/dangling"

mkdir -p "$E2E_TMP/bin"
cat >"$E2E_TMP/bin/eject" <<STAND_IN
#!/bin/sh
# The platform's eject refuses loop devices: unmount what the link names, as ejecting a
# CD does.
echo "\$*" >>"$E2E_TMP/eject.log"
[ "\$1" = "--" ] || exit 1
umount -- "\$(readlink -f -- "\$2")"
STAND_IN
chmod +x "$E2E_TMP/bin/eject"
export PATH="$E2E_TMP/bin:$PATH"

printf '%s\n' "$HOME/to-a-file" >"$(resource_file)"
start_x
start_tarnivo
wait_for 20 rows_are 1 || fail "$(visible_rows) rows shown, expected 1"

row_is() {  # ROW ICON LABEL
  [ "$(icon_kind "$(row_icon "$1")")" = "$2" ] && [ "$(row_label "$1")" = "$3" ]
}
expect_row() {
  wait_for 20 row_is "$@" ||
    fail "row $1: $(icon_kind "$(row_icon "$1")"), '$(row_label "$1")'; expected $2, '$3'"
}
expect_row 1 invalid "$HOME/to-a-file"

add_typed() {  # TEXT: typed into Add Path, then OK
  click_widget '*buttonArea.Add...'
  local dialog
  dialog=$(find_window "Add Path" 20) || fail "no Add Path dialog"
  focus_window "$dialog"
  replace_text "$1"
  press Return
  wait_for 20 window_unmapped "$dialog" || fail "OK did not close the Add Path dialog"
  # A move to where the pointer already is waits for motion that never comes.
  xdotool mousemove --sync 0 0
}
expect_message() {  # TEXT
  local message
  message=$(find_window "Tarnivo message" 20) || fail "no message, expected '$1'"
  wait_drawn 20 "$1" || fail "the message does not say '$1': $(drawn_texts | tail -3 | cut -d' ' -f4- | tr '\n' '|')"
  focus_window "$message"
  press Return
  wait_for 20 window_unmapped "$message" || fail "Return did not close the message"
}

add_typed "$link"
wait_for 20 rows_are 2 ||
  fail "the link was not added: $(drawn_texts | tail -3 | cut -d' ' -f4- | tr '\n' '|')"
expect_row 2 loaded "$link  (Volume 4)"

trace_mark
add_typed "$HOME/dangling"
expect_message "$HOME/dangling is Not a valid DIRECTORY path"
trace_mark
add_typed "$HOME/to-a-file/"
expect_message "$HOME/to-a-file/ is Not a valid DIRECTORY path"
[ "$(visible_rows)" = 2 ] || fail "$(visible_rows) rows after the refused links"

# Eject gets the link; the CD is unmounted; the drive behind the link is empty.
click_widget '*mainrc.ctr.path' 2
trace_mark
click_widget '*buttonArea.Eject'
wait_last_text 20 "$(status_window)" "$link  has been ejected" || fail "status line: '$(status_text)'"
rang_bell && fail "the bell rang for an eject that worked"
grep -qxF -- "-- $link" "$E2E_TMP/eject.log" || fail "eject was not run as 'eject -- $link': $(cat "$E2E_TMP/eject.log")"
mountpoint -q "$real" && fail "the CD is still mounted"
expect_row 2 empty "$link"
[ "$(count_windows "Tarnivo message")" = 0 ] || fail "a message was shown for the eject"

click_widget '*buttonArea.Done'
wait_exit 20
[ "$EXIT_STATUS" = 7 ] || fail "exit status $EXIT_STATUS after Done"
printf '%s\n' "$HOME/to-a-file" "$link" | cmp -s - "$(resource_file)" ||
  fail "the saved list: $(cat -A "$(resource_file)")"
