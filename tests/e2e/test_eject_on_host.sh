#!/usr/bin/env bash
# Eject of remote drives on the network rig, each host with its CD at /cdrom in a mount
# namespace of its own and a stand-in eject that unmounts it. With remoteEject set, the
# entry <tmp>/hosts/vega/cdrom is ejected on vega through ssh and shows the empty drive; a
# CD held open on its host fails with the fixed message and the host's reason; a dead host
# is told at once and nothing is run for it; hostile directory names reach the host's eject
# as one argument each and run nothing. With remoteEject empty, a remote entry gets the
# local eject as before, which cannot eject another machine's drive (the sshfs mount's
# source is no device it knows).
. "$(dirname "$0")/netrig.sh"

netrig_host vega cd 3 --shell
netrig_drive vega cdrom2 cd 4
netrig_host deneb cd 5 --shell
netrig_up
hosts="$NETRIG_HOSTS_DIR"
vega=$(netrig_path vega)
vega2=$(netrig_path vega cdrom2)
deneb=$(netrig_path deneb)

# The client's side of the remote command: notes its host, then runs ssh in the rig's
# client network namespace (the program itself runs outside it).
mkdir -p "$E2E_TMP/bin"
export REMOTE_LOG="$E2E_TMP/remote.log"
: >"$REMOTE_LOG"
cat >"$E2E_TMP/bin/remote" <<STAND_IN
#!/bin/sh
printf '%s\n' "\$1" >>"\$REMOTE_LOG"
exec nsenter --net=/run/netns/$NETRIG_CLIENT_NS ssh -F $NETRIG_DIR/ssh_config -o ConnectTimeout=5 "\$@"
STAND_IN
chmod +x "$E2E_TMP/bin/remote"
TEMPLATE="$E2E_TMP/bin/remote %h eject -- %q"

# Directories whose names a shell would take apart; on the client they are plain loaded
# directories beside vega's mounts, on vega they do not exist.
pwned="$NETRIG_DIR/pwned"
hostile=(
  "it's"
  "x\$(touch\${IFS}$pwned)"
  "a;touch\${IFS}$pwned"
  "\`touch\${IFS}$pwned\`"
  "*"
  "-rf"
  'a"b'
  'x|y&z>w'
  '%q%%h'
)
for name in "${hostile[@]}"; do
  mkdir -p -- "$hosts/vega/$name"
  head -c 8192 /dev/zero >"$hosts/vega/$name/data"
done

{
  printf '%s\n' "$vega" "$vega2" "$deneb"
  for name in "${hostile[@]}"; do printf '%s\n' "$hosts/vega/$name"; done
} >"$(resource_file)"
start_x

row_is() {  # ROW ICON LABEL
  [ "$(icon_kind "$(row_icon "$1")")" = "$2" ] && [ "$(row_label "$1")" = "$3" ]
}
expect_row() {
  wait_for 20 row_is "$@" || fail "row $1: $(icon_kind "$(row_icon "$1")"), '$(row_label "$1")'; expected $2, '$3'"
}
# eject_rows ROW...: selects the rows, presses Eject.
eject_rows() {
  local r
  for r; do click_widget '*mainrc.ctr.pb' "$r"; done
  trace_mark
  click_widget '*buttonArea.Eject'
}
# expect_dialog SECONDS LINE...: the message dialog shows these lines and nothing else
# beside its OK button, once the last has been drawn; the bell rang; OK closes it.
expect_dialog() {
  local dialog message shown expected limit=$1
  shift
  dialog=$(find_window "Tarnivo message" "$limit") || fail "no message for $1"
  wait_drawn "$limit" "${@: -1}" || fail "no '${*: -1}': $(drawn_texts | cut -d' ' -f4- | tr '\n' '|')"
  app_sync
  message=$(text_window "$1")
  expected=$(printf '%s\n' "$@")
  shown=$(shown_lines "$message")
  [ "$shown" = "$expected" ] || fail "the message dialog shows
$shown
expected
$expected"
  rang_bell || fail "no bell for the failed eject of $1"
  click_text OK "$message"
  wait_for 20 window_unmapped "$dialog" || fail "OK did not close the message dialog"
}
# expect_failure PATH SECONDS [LINE...]: the dialog shows the fixed failure for PATH and the
# lines after it (what the command wrote to its standard error, at most 80 characters each).
expect_failure() {
  local path=$1 limit=$2 lines=() l
  shift 2
  for l; do lines+=("${l:0:80}"); done
  expect_dialog "$limit" "Unable to eject  $path, Try hardware eject." ${lines[@]+"${lines[@]}"}
}
# tall_window: all rows on the screen, without scrolling.
tall_window() {
  xdotool windowsize --sync "$WIN" 800 900 2>/dev/null || xdotool windowsize "$WIN" 800 900
  wait_for 10 bash -c "xwininfo -id $WIN | grep -q 'Height: 900'" || fail "the window was not made taller"
}
host_calls() { cat "$NETRIG_DIR/$1/eject.argv" 2>/dev/null || true; }

ARGS=(-xrm "*probeTimeout: 3" -xrm "*ejectTimeout: 20" -xrm "*hostsPrefix: $hosts/" -xrm "*remoteEject: $TEMPLATE")
start_tarnivo "${ARGS[@]}"
tall_window
wait_for 20 rows_are $((3 + ${#hostile[@]})) || fail "$(visible_rows) rows shown"
expect_row 1 loaded "$vega  (Volume 3)"
expect_row 2 loaded "$vega2  (Volume 4)"

# The CD in vega's drive is ejected on vega: its eject got "--" and "/cdrom".
eject_rows 1
wait_last_text 30 "$(status_window)" "$vega  has been ejected" || fail "status line: '$(status_text)'"
rang_bell && fail "the bell rang for an eject that worked"
expect_row 1 empty "$vega"
[ "$(host_calls vega)" = "[--][/cdrom]" ] || fail "vega's eject was run as: $(host_calls vega)"
[ "$(cat "$REMOTE_LOG")" = vega ] || fail "the remote command was given the host: $(cat "$REMOTE_LOG")"

# A shell on vega holds its second CD: the eject there fails, and the message is the fixed
# line with what the host's eject said (no process of this machine holds the mount).
"${NETRIG_SSH[@]}" vega 'cd /cdrom2 && echo inside && exec sleep 300' </dev/null >"$E2E_TMP/holder.out" 2>&1 &
E2E_PIDS+=($!)
wait_for 20 grep -qx inside "$E2E_TMP/holder.out" || fail "the holder on vega: $(cat "$E2E_TMP/holder.out")"
eject_rows 2
expect_failure "$vega2" 30 "umount: /cdrom2: target is busy."
expect_row 2 loaded "$vega2  (Volume 4)"
[ "$(host_calls vega | tail -n 1)" = "[--][/cdrom2]" ] || fail "vega's eject was run as: $(host_calls vega)"

# Hostile directory names: each reaches vega's eject as one argument, and nothing else
# runs there; the one dialog tells every failure in entry order, each with what vega's
# eject said of its directory.
: >"$NETRIG_DIR/vega/eject.argv"
eject_rows $(seq 4 $((3 + ${#hostile[@]})))
told=()
for name in "${hostile[@]}"; do
  said="umount: /$name: no mount point specified."
  told+=("Unable to eject  $hosts/vega/$name, Try hardware eject." "${said:0:80}")
done
expect_dialog 60 "${told[@]}"
expected=$(for name in "${hostile[@]}"; do printf '[--][/%s]\n' "$name"; done)
[ "$(host_calls vega)" = "$expected" ] || fail "vega's eject was run as:
$(host_calls vega)
expected
$expected"
[ ! -e "$pwned" ] || fail "a directory name ran a command on vega"

# A dead host: its first probe does not answer, so nothing is run for it (not even the
# local side of the remote command), and it fails at once with the fixed message.
netrig_fault deneb drop
T0=$(now_ms)
eject_rows 3
expect_failure "$deneb" 60
note "a dead host: selected, ejected and told in $(( $(now_ms) - T0 )) ms (probeTimeout 3 s)"
! grep -qx deneb "$REMOTE_LOG" || fail "the remote command was run for the dead host"
[ -z "$(host_calls deneb)" ] || fail "deneb's eject ran while deneb was dead: $(host_calls deneb)"
netrig_revive deneb
click_widget '*buttonArea.Cancel'
wait_exit 20
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS after Cancel"
[ "$(cat "$E2E_TMP/stdout")" = 0 ] || fail "standard output: $(cat "$E2E_TMP/stdout")"

# remoteEject empty: the local eject, which cannot eject vega's drive through its mount:
# the fixed message as before, and nothing runs on vega.
calls=$(host_calls vega)
: >"$REMOTE_LOG"
start_tarnivo -xrm "*probeTimeout: 3" -xrm "*ejectTimeout: 20"
wait_for 20 rows_are $((3 + ${#hostile[@]})) || fail "$(visible_rows) rows shown"
expect_row 2 loaded "$vega2  (Volume 4)"
eject_rows 2
expect_failure "$vega2" 30 "eject: vega:/cdrom2: not found mountpoint or device with the given name"
[ "$(host_calls vega)" = "$calls" ] || fail "with remoteEject empty, vega's eject ran: $(host_calls vega)"
[ ! -s "$REMOTE_LOG" ] || fail "with remoteEject empty, the remote command ran: $(cat "$REMOTE_LOG")"
click_widget '*buttonArea.Cancel'
wait_exit 20
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS after Cancel"
