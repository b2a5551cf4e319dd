#!/usr/bin/env bash
# Eject of remote drives on a real network, each outcome as the program reports it:
#   a CD on another machine, the local eject (no remoteEject): the platform's eject
#     cannot eject an sshfs mount; the CD stays, the bell rings, "Unable to eject";
#   a CD on another machine with remoteEject set: the command runs the host's own eject
#     over ssh, the drive is empty afterwards: "has been ejected" on the status line;
#   an empty remote drive: "seems to be empty", no command, no bell.
. "$(dirname "$0")/remote_lib.sh"

BOUND=3
netrig_host alpha cd 3
netrig_host beta cd 5 --shell
netrig_drive beta cdrom2 empty
netrig_up
A=$(netrig_path alpha)
B1=$(netrig_path beta)
B2=$(netrig_path beta cdrom2)
start_x

make_remote_eject
REMOTE=(-xrm "*hostsPrefix: $NETRIG_HOSTS_DIR/" -xrm "*remoteEject: $E2E_TMP/bin/remote-eject %h %q")

expect_status() {  # TEXT
  wait_last_text 20 "$(status_window)" "$1" || fail "status line: '$(status_text)', expected '$1'"
}

# ---- the local eject of a remote CD --------------------------------------------------------------
command -v eject >/dev/null || fail "eject is missing: scripts/install-deps installs it"
printf '%s\n' "$A" >"$(resource_file)"
start_piped -xrm "*probeTimeout: $BOUND" -xrm "*ejectTimeout: 20"
expect_rows 20 1 loaded "$A  (Volume 3)"
click_widget '*mainrc.ctr.pb' 1
trace_mark
click_widget '*buttonArea.Eject'
wait_drawn 40 "Unable to eject  $A, Try hardware eject." || fail "the local eject of a remote CD was not reported as failed"
rang_bell || fail "no bell for the failed eject"
dismiss_message "Unable to eject"
expect_rows 20 1 loaded "$A  (Volume 3)"
click_widget '*buttonArea.Cancel'
wait_exit 20

# ---- remoteEject: the host's own eject, and an empty drive -----------------------------------------
printf '%s\n' "$B1" "$B2" >"$(resource_file)"
start_piped -xrm "*probeTimeout: $BOUND" -xrm "*ejectTimeout: 20" "${REMOTE[@]}"
expect_rows 20 1 loaded "$B1  (Volume 5)" 2 empty "$B2"
click_widget '*mainrc.ctr.pb' 1
trace_mark
click_widget '*buttonArea.Eject'
expect_status "$B1  has been ejected"
rang_bell && fail "the bell rang for a successful eject"
[ "$(cat "$REMOTE_LOG")" = "beta '/cdrom'" ] || fail "remoteEject was run as: $(cat "$REMOTE_LOG")"
[ "$(cat "$NETRIG_DIR/beta/eject.log")" = "-- /cdrom" ] || fail "the host's eject was run as: $(cat "$NETRIG_DIR/beta/eject.log" 2>/dev/null)"
expect_rows 20 1 empty "$B1" 2 empty "$B2"

# the empty drive: refused before any command
click_widget '*mainrc.ctr.pb' 2
trace_mark
click_widget '*buttonArea.Eject'
wait_drawn 20 "$B2 seems to be empty, Cannot eject" || fail "no 'seems to be empty' message"
rang_bell && fail "the bell rang for an empty drive"
[ "$(wc -l <"$REMOTE_LOG")" = 1 ] || fail "a command was run for the empty drive: $(cat "$REMOTE_LOG")"
dismiss_message "seems to be empty"
click_widget '*buttonArea.Cancel'
wait_exit 20
[ "$EXIT_STATUS" = 0 ] || fail "Cancel: exit status $EXIT_STATUS"
