#!/usr/bin/env bash
# The network rig itself (netrig.sh): two hosts come up, one with a CD and one with an
# empty drive and a second drive holding a CD, and read through their sshfs mounts as
# drives do; a remote command on the host ejects the second CD. Each fault (packets
# dropped, link down, sshd stopped) makes every kind of look at the dead host block (a
# listing, an open, an access) while the other host answers, and the host revived
# answers again, through the kernel's retransmission limit and through a new connection.
# The rig torn down with a host dead and a look stuck on it leaves no namespace, mount,
# loop device or process; and a second rig beside this one, killed outright as a test at
# its time limit is, leaves nothing behind either. Looks run in children with deadlines,
# never in this shell: a look at a dead host does not come back.
#
# "victim DIR" as arguments: the rig that is killed, which writes what it holds to DIR.
. "$(dirname "$0")/netrig.sh"

# ---- what a rig holds, to look for afterwards ---------------------------------------------
# started PID: when the process started, in clock ticks since boot.
started() { sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f20; }

# rig_inventory FILE: every process of the rig, its network namespaces (as the inode
# numbers the kernel names them by), its mount points and its image files; and when it was
# taken, for the namespaces.
rig_inventory() {
  local h p c d
  {
    echo "since $(started self)"  # the reading process itself: now
    for p in "${NETRIG_SSHD[@]}" "${NETRIG_SSHFS[@]}"; do
      echo "pid $p"
      if c=$(netrig_child "$p"); then
        echo "pid $c"
        echo "netns $(readlink "/proc/$c/ns/net")"
        echo "pidns $(readlink "/proc/$c/ns/pid")"
      fi
    done
    for h in "${NETRIG_NAMES[@]}"; do
      for p in $(netrig_host_pids "$h"); do echo "pid $p"; done
      for d in ${NETRIG_DRIVES[$h]}; do
        echo "mount $(netrig_path "$h" "$d")"
        [ "${NETRIG_KIND[$h/$d]}" != cd ] || echo "image $NETRIG_DIR/$h/$d.sqfs"
      done
      echo "name ${NETRIG_NS[$h]}"
    done
    echo "name $NETRIG_CLIENT_NS"
    for p in "${NETRIG_PROBES[@]}"; do echo "pid $p"; done
  } >"$1"
}

# leftovers FILE: what of an inventory is still there, one line each; nothing when all went.
# Namespaces and processes are read from /proc, mounts from the mount table; nothing is
# looked at through a mount. The kernel gives a deleted namespace's inode number to the
# next one made: a process that started after the inventory (another test's rig) is in
# another namespace of that number, and does not count.
leftovers() {
  local kind what p since=0 t
  while read -r kind what; do
    case "$kind" in
      since) since=$what ;;
      pid) netrig_ended "$what" || echo "process $what: $(tr '\0' ' ' <"/proc/$what/cmdline" 2>/dev/null)" ;;
      netns|pidns)
        for p in $(netrig_ns_members "${kind%ns}" "$what"); do
          t=$(started "$p")
          [ -n "$t" ] && [ "$t" -le "$since" ] || continue
          echo "$kind $what held by process $p: $(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null)"
        done ;;
      mount) ! netrig_mounted "$what" || echo "mount $what" ;;
      image) [ -z "$(losetup -j "$what" 2>/dev/null)" ] || echo "loop device of $what" ;;
      name) ! ip netns list 2>/dev/null | grep -qw -- "$what" || echo "namespace name $what" ;;
    esac
  done <"$1"
  return 0
}
nothing_left() { [ -z "$(leftovers "$1")" ]; }
# finds_all FILE KIND...: the check finds each KIND of a rig that is there.
finds_all() {
  local found kind
  found=$(leftovers "$1")
  shift
  for kind in "$@"; do
    grep "^$kind " >/dev/null <<<"$found" || fail "the check finds no $kind of the running rig"
  done
}

# ---- the rig that is killed ---------------------------------------------------------------
if [ "${1:-}" = victim ]; then
  echo "$E2E_TMP" >"$2/tmp"
  netrig_host gamma cd 9
  netrig_up
  netrig_fault gamma drop
  netrig_blocks "$(netrig_path gamma)" 1 || fail "victim: a look at the dead host did not block"
  echo "$NETRIG_SLOT" >"$2/slot"
  printf '%s\n' "${NETRIG_ADDR[@]}" >"$2/addresses"
  rig_inventory "$2/inventory.part"
  mv "$2/inventory.part" "$2/inventory"
  exec sleep 600   # until killed: this process is the parent of the rig's
fi

# ---- two hosts up -------------------------------------------------------------------------
netrig_host alpha cd 3
netrig_host beta empty --shell
netrig_drive beta cdrom2 cd 5
netrig_up
[ "$NETRIG_UP_MS" -lt 20000 ] || fail "the rig took $NETRIG_UP_MS ms to come up"
ALPHA=$(netrig_path alpha)
BETA=$(netrig_path beta)
[ "$ALPHA" = "$E2E_TMP/hosts/alpha/cdrom" ] || fail "host alpha is mounted at $ALPHA"
netrig_mounted "$ALPHA" && netrig_mounted "$BETA" || fail "the hosts are not mounted"
# mount_type DIR: the file system type of the mount at DIR, from the mount table (the
# field after the "-" that ends the optional fields).
mount_type() {
  awk -v d="$1" '$5 == d { for (i = 7; $i != "-"; i++); t = $(i + 1) } END { print t }' /proc/self/mountinfo
}
[ "$(mount_type "$ALPHA")" = fuse.sshfs ] || fail "the mount at $ALPHA is $(mount_type "$ALPHA"), not sshfs"

# listing_total FILE: the figure of the "total" line of an ls -l.
listing_total() { awk '$1 == "total" { print $2 }' "$1"; }

# the CD: a listing with a non-zero total, the volume file and the data file
netrig_answers "$ALPHA" || fail "ls -l of host alpha: $(cat "$NETRIG_LOOK_OUT")"
[ "$(listing_total "$NETRIG_LOOK_OUT")" != 0 ] || fail "the CD lists as empty: $(cat "$NETRIG_LOOK_OUT")"
grep -qE ' IM$' "$NETRIG_LOOK_OUT" && grep -qE ' data$' "$NETRIG_LOOK_OUT" ||
  fail "the CD's files are not listed: $(cat "$NETRIG_LOOK_OUT")"
[ "$(timeout 10 cat "$ALPHA/IM")" = 3 ] || fail "the CD's volume file does not say 3"
# the empty drive: an empty listing
netrig_answers "$BETA" || fail "ls -l of host beta: $(cat "$NETRIG_LOOK_OUT")"
[ "$(cat "$NETRIG_LOOK_OUT")" = "total 0" ] || fail "the empty drive lists: $(cat "$NETRIG_LOOK_OUT")"
# a second drive of a host, and the host's eject run there by a remote command
BETA2=$(netrig_path beta cdrom2)
[ "$BETA2" = "$E2E_TMP/hosts/beta/cdrom2" ] || fail "the second drive of beta is mounted at $BETA2"
[ "$(timeout 10 cat "$BETA2/IM")" = 5 ] || fail "the second drive's volume file does not say 5"
timeout 20 "${NETRIG_SSH[@]}" beta eject -- /cdrom2 </dev/null || fail "the remote eject failed"
[ "$(cat "$NETRIG_DIR/beta/eject.log")" = "-- /cdrom2" ] || fail "the host's eject was run as: $(cat "$NETRIG_DIR/beta/eject.log")"
netrig_answers "$BETA2" || fail "ls -l of the ejected drive: $(cat "$NETRIG_LOOK_OUT")"
[ "$(cat "$NETRIG_LOOK_OUT")" = "total 0" ] || fail "the ejected drive lists: $(cat "$NETRIG_LOOK_OUT")"

# ---- a second rig beside this one, killed outright ------------------------------------------
VICTIM="$E2E_TMP/victim"
mkdir -p "$VICTIM"
env -u NETRIG_MOUNT_NS bash "$0" victim "$VICTIM" >"$VICTIM/out" 2>&1 &
VICTIM_PID=$!
# Its scratch directory goes with this test, once it is dead; its mounts lived in its
# own mount namespace, and are not seen from here.
victim_cleanup() {
  kill -KILL "$VICTIM_PID" 2>/dev/null || true
  wait_for 10 netrig_ended "$VICTIM_PID" || true
  if [ -s "$VICTIM/tmp" ]; then rm -rf "$(cat "$VICTIM/tmp")"; fi
}
trap 'netrig_down; victim_cleanup; e2e_cleanup' EXIT
wait_for 60 test -e "$VICTIM/inventory" || fail "the second rig did not come up: $(cat "$VICTIM/out")"
[ "$(cat "$VICTIM/slot")" != "$NETRIG_SLOT" ] || fail "two rigs share slot $NETRIG_SLOT"
grep -qxF -e "${NETRIG_ADDR[alpha]}" -e "${NETRIG_ADDR[beta]}" "$VICTIM/addresses" &&
  fail "two rigs share an address: $(cat "$VICTIM/addresses")"
grep -q "^name tarnivo-r$NETRIG_SLOT-" "$VICTIM/inventory" && fail "two rigs share namespace names"
# both rigs work side by side
netrig_answers "$ALPHA" || fail "host alpha does not answer beside the second rig"
# (the check finds a rig that is there: its processes, namespaces and loop device)
finds_all "$VICTIM/inventory" process netns pidns 'loop device'
kill -KILL "$VICTIM_PID"
wait_for 20 nothing_left "$VICTIM/inventory" ||
  fail "the killed rig left behind: $(leftovers "$VICTIM/inventory")"
note "a rig killed with a dead host and a stuck look left nothing behind"

# ---- each fault blocks every kind of look at the dead host, and revival ends it -------------
# look_all PATH: a listing, a read of the volume file and an access of the drive, each
# in a child; sets LOOKS.
look_all() {
  LOOKS=()
  netrig_look_start "$1"; LOOKS+=("$NETRIG_LOOK")
  cat "$1/IM" >/dev/null 2>&1 & LOOKS+=($!); NETRIG_PROBES+=($!)
  test -r "$1" & LOOKS+=($!); NETRIG_PROBES+=($!)
}
all_waiting() { local p; for p in "${LOOKS[@]}"; do netrig_ended "$p" && return 1; done; return 0; }
all_ended() { local p; for p in "${LOOKS[@]}"; do netrig_ended "$p" || return 1; done; }

[ "$NETRIG_FAST_REVIVE" = 1 ] && how="the kernel's retransmission limit" || how="a new ssh connection"
for fault in drop down stop; do
  netrig_fault alpha "$fault"
  look_all "$ALPHA"
  wait_for 2 eval '! all_waiting' && fail "$fault: a look at the dead host came back"
  netrig_answers "$BETA" 10 || fail "$fault: host beta stopped answering while alpha is dead"
  all_waiting || fail "$fault: a look at the dead host came back"
  t0=$(now_ms)
  netrig_revive alpha
  wait_for 10 all_ended || fail "$fault: the waiting looks did not end within 10 s of the revival"
  note "$fault: the waiting looks ended $(( $(now_ms) - t0 )) ms after the revival ($how)"
  netrig_answers "$ALPHA" 10 || fail "$fault: the revived host does not answer: $(cat "$NETRIG_LOOK_OUT")"
  [ "$(listing_total "$NETRIG_LOOK_OUT")" != 0 ] || fail "$fault: the revived CD lists: $(cat "$NETRIG_LOOK_OUT")"
  [ "$(timeout 10 cat "$ALPHA/IM")" = 3 ] || fail "$fault: the revived CD's volume file does not say 3"
done

# The other way to revive, for a kernel without the retransmission limit: the host's ssh
# is ended, the waiting looks fail at once, and sshfs connects anew at the next call.
NETRIG_FAST_REVIVE=0
netrig_fault alpha drop
look_all "$ALPHA"
wait_for 2 eval '! all_waiting' && fail "a look at the dead host came back"
netrig_revive alpha
wait_for 10 all_ended || fail "the waiting looks did not end within 10 s of ending the host's ssh"
netrig_answers "$ALPHA" 10 || fail "the host does not answer after a new connection: $(cat "$NETRIG_LOOK_OUT")"
[ "$(timeout 10 cat "$ALPHA/IM")" = 3 ] || fail "after a new connection the CD's volume file does not say 3"

# ---- teardown with a host dead and a look stuck on it --------------------------------------
netrig_fault beta down
netrig_blocks "$BETA" 2 || fail "a look at host beta did not block"
rig_inventory "$E2E_TMP/inventory"
finds_all "$E2E_TMP/inventory" process netns pidns mount 'loop device' 'namespace name'
t0=$(now_ms)
netrig_down
note "network rig down in $(( $(now_ms) - t0 )) ms"
# (the kernel lets go of a loop device or a namespace a moment after the last user)
left=$(leftovers "$E2E_TMP/inventory")
[ -z "$left" ] || note "just after the teardown, still there: $(tr '\n' ';' <<<"$left")"
wait_for 10 nothing_left "$E2E_TMP/inventory" || fail "the rig left behind: $(leftovers "$E2E_TMP/inventory")"
! awk '$5 == "/run/netns" && / - tmpfs netrig / { f = 1 } END { exit !f }' /proc/self/mountinfo ||
  fail "the rig's file system of namespace names is still mounted"
