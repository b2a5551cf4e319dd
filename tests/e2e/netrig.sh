# A network of remote hosts for the end-to-end tests: each host is a network namespace
# with a real sshd on its own address, serving a CD (a loop-mounted squashfs image with an
# IM file) or an empty drive, and the test's side mounts each host's drive with sshfs at
# $E2E_TMP/hosts/<host>/cdrom (and a further drive at <host>/<drive>), as the automounter's
# /hosts map would. A dead host blocks every call under its mount, as a hard-mounted NFS
# server does.
#
# Source it from a test_*.sh script in place of lib.sh (it sources lib.sh itself):
#
#   . "$(dirname "$0")/netrig.sh"      # skips with 77 without root or network namespaces
#   netrig_host alpha cd 3             # host alpha, whose drive holds a CD (IM says 3)
#   netrig_host beta empty --shell     # host beta, an empty drive; remote commands allowed
#   netrig_drive beta cdrom2 cd 5      # a second drive on beta, at .../beta/cdrom2
#   netrig_up                          # builds them all (a fraction of a second)
#   netrig_fault alpha drop|down|stop  # packets dropped, link down, sshd stopped
#   netrig_revive alpha                # answers again within a second
#
# The script runs again in a private mount namespace of its own, so that every mount of
# the rig (the images, the sshfs mounts, the names of the network namespaces) lives and
# dies with the test: a test killed at its time limit leaves no mount of a dead host for
# later commands to block on. Every process of the rig is started by the test's own shell
# with a parent-death signal and, where it forks (sshd, sshfs and its ssh), as the first
# process of a PID namespace of its own, so that nothing of it outlives the test, however
# the test ends. The rig is torn down on exit (netrig_down), before lib.sh's clean-up.
#
# Call the netrig_ functions from the test's own shell, never inside $(...): a process
# started in a subshell would be killed when the subshell ends.

# ---- a private mount namespace, or the reason why the rig cannot be built here ------------
netrig_skip() { echo "SKIPPED: $*"; exit 77; }
if [ -z "${NETRIG_MOUNT_NS:-}" ]; then
  [ "$(id -u)" = 0 ] || netrig_skip "the network rig needs root (network namespaces, mounts)"
  unshare -m true 2>/dev/null || netrig_skip "no private mount namespace (unshare -m) here"
  unshare -n true 2>/dev/null || netrig_skip "no network namespaces (unshare -n) here"
  NETRIG_MOUNT_NS=1 exec unshare -m --propagation private bash "$0" "$@"
fi
[ -r /dev/fuse ] && [ -w /dev/fuse ] || netrig_skip "/dev/fuse cannot be opened here"
losetup -f >/dev/null 2>&1 || netrig_skip "no free loop device here"

NETRIG_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$NETRIG_LIB_DIR/lib.sh"

# Under root with network namespaces the rig must run: a missing tool is a failure, which
# scripts/install-deps mends.
for netrig_tool in ip nsenter unshare setpriv flock /usr/sbin/sshd ssh ssh-keygen sshfs nft \
    mksquashfs sysctl; do
  command -v "$netrig_tool" >/dev/null || fail "$netrig_tool is missing: scripts/install-deps installs it"
done

# A program stuck on a dead mount cannot end its leak check (it stops every thread first).
if [ -n "${TARNIVO_SANITIZED:-}" ]; then export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"; fi

NETRIG_DIR="$E2E_TMP/rig"        # keys, configurations, images, the hosts' drives
NETRIG_HOSTS_DIR="$E2E_TMP/hosts" # the test's side: <host>/cdrom
NETRIG_NAMES=()                   # the hosts, in the order declared
declare -A NETRIG_DRIVES=() NETRIG_SHELL=() NETRIG_ADDR=() NETRIG_NS=() NETRIG_FAULT=()
declare -A NETRIG_KIND=() NETRIG_VOLUME=() # by host/drive
declare -A NETRIG_SSHD=()  # the starter of each host's PID namespace, by host
declare -A NETRIG_SSHFS=() # the starter of each mount's PID namespace, by host/drive
NETRIG_PROBES=()                  # look children of netrig_blocks, maybe still stuck
NETRIG_CLIENT_NS=
NETRIG_SLOT=
NETRIG_IS_UP=
# Whether the kernel has the TCP setting that lets a revived host answer at once; without
# it, netrig_revive ends the host's ssh so that sshfs connects anew (NETRIG_FAST_REVIVE=0
# in the environment takes that way on any kernel).
if [ ! -e /proc/sys/net/ipv4/tcp_rto_max_ms ]; then NETRIG_FAST_REVIVE=0; fi
NETRIG_FAST_REVIVE=${NETRIG_FAST_REVIVE:-1}

# A signal ends the test through its exit trap; the rig goes before lib.sh's clean-up, so
# that no stuck look keeps a process or the scratch directory from going.
trap 'netrig_down; e2e_cleanup' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# netrig_host NAME cd VOLUME | NAME empty [--shell]: a host to build with netrig_up, its
# drive "cdrom" holding a CD or empty. With --shell the host runs commands as well as
# the file transfers of the mounts (NETRIG_SSH), with a stand-in "eject" first on its
# PATH that unmounts the CD of the drive named (eject -- /cdrom), in a root of its own in
# which each drive is /<drive> (netrig_root.sh).
netrig_host() {
  [[ "$1" =~ ^[a-z][a-z0-9]{0,11}$ ]] || fail "netrig_host: bad host name '$1'"
  [ -z "${NETRIG_DRIVES[$1]+set}" ] || fail "netrig_host $1: declared twice"
  NETRIG_NAMES+=("$1")
  NETRIG_DRIVES[$1]=
  NETRIG_SHELL[$1]=
  local h=$1; shift
  if [ "${!#}" = --shell ]; then NETRIG_SHELL[$h]=1; set -- "${@:1:$(($# - 1))}"; fi
  netrig_drive "$h" cdrom "$@"
}

# netrig_drive HOST DRIVE cd VOLUME | HOST DRIVE empty: a further drive of a declared host,
# seen at $E2E_TMP/hosts/HOST/DRIVE.
netrig_drive() {
  [ -z "$NETRIG_IS_UP" ] || fail "netrig_drive $1: declare every drive before netrig_up"
  [ -n "${NETRIG_DRIVES[$1]+set}" ] || fail "netrig_drive: no host $1"
  [[ "$2" =~ ^[a-z][a-z0-9]{0,11}$ ]] || fail "netrig_drive $1: bad drive name '$2'"
  case "$3" in
    cd) [ $# = 4 ] || fail "netrig_drive $1 $2 cd: which volume?"; NETRIG_VOLUME[$1/$2]=$4 ;;
    empty) [ $# = 3 ] || fail "netrig_drive $1 $2 empty: too many words" ;;
    *) fail "netrig_drive $1 $2: '$3' is neither cd nor empty" ;;
  esac
  NETRIG_DRIVES[$1]+=" $2"
  NETRIG_KIND[$1/$2]=$3
}

# netrig_path NAME [DRIVE]: the host's drive (cdrom) as the test's side sees it.
netrig_path() { echo "$NETRIG_HOSTS_DIR/$1/${2:-cdrom}"; }

# netrig_mounts: every mount point of the test's side.
netrig_mounts() {
  local h d
  for h in "${NETRIG_NAMES[@]}"; do
    for d in ${NETRIG_DRIVES[$h]}; do netrig_path "$h" "$d"; done
  done
}

# A slot number, held for the life of the test by a lock on an open descriptor, makes the
# names of the namespaces and the addresses of one rig differ from those of every rig
# running beside it (the namespaces are private to each rig all the same). The lock files
# live where the system keeps its own (a tmpfs emptied at boot), not in /tmp: a test run
# leaves nothing there.
netrig_claim_slot() {
  local dir=/run/lock/tarnivo-netrig s
  mkdir -p -m 1777 "$dir"
  for s in $(shuf -i 1-250); do
    exec {NETRIG_LOCK_FD}>"$dir/$s"
    if flock -n "$NETRIG_LOCK_FD"; then NETRIG_SLOT=$s; return 0; fi
    exec {NETRIG_LOCK_FD}>&-
  done
  fail "no free slot for a network rig in $dir"
}

# netrig_in NS COMMAND...: COMMAND in the network namespace NS. (nsenter, not "ip netns
# exec", which makes a mount namespace of its own: the mounts would not be the test's.)
netrig_in() { local ns=$1; shift; nsenter --net="/run/netns/$ns" "$@"; }

# The address of host K (from 1) in slot S: a /30 of its own, the client's end at .1.
netrig_host_addr() { echo "10.231.$NETRIG_SLOT.$(( 4 * $1 + 2 ))"; }
netrig_client_addr() { echo "10.231.$NETRIG_SLOT.$(( 4 * $1 + 1 ))"; }

# netrig_tcp_hex ADDR: an IPv4 address as /proc/net/tcp writes it.
netrig_tcp_hex() { local IFS=.; set -- $1; printf '%02X%02X%02X%02X' "$4" "$3" "$2" "$1"; }

# netrig_listening PID ADDR: the process's network namespace has a socket listening there.
netrig_listening() {
  awk -v a="$(netrig_tcp_hex "$2"):0016" '$2 == a && $4 == "0A" { f = 1 } END { exit !f }' \
    "/proc/$1/net/tcp" 2>/dev/null
}

# netrig_mounted DIR: DIR is a mount point of this namespace. Read from the mount table,
# never by a stat of DIR, which would block on a dead host.
netrig_mounted() {
  awk -v d="$1" '$5 == d { f = 1 } END { exit !f }' /proc/self/mountinfo
}

# netrig_child PID: the first child of PID (the first process of a PID namespace that an
# unshare --fork started).
netrig_child() {
  local c
  c=$(cat "/proc/$1/task/$1/children" 2>/dev/null) || return 1
  c=${c%% *}
  [ -n "$c" ] && echo "$c"
}

# netrig_ended PID: the process is gone or a zombie (a child of this shell that ended
# but is not reaped yet still answers kill -0). Read from /proc: never blocks.
netrig_ended() {
  local s
  s=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -c1) || return 0
  [ -z "$s" ] || [ "$s" = Z ] || [ "$s" = X ]
}

# netrig_ns_members net|pid NS: the processes in the namespace NS ("pid:[4026531836]", as
# the links in /proc/PID/ns read), from one listing of those links.
netrig_ns_members() {
  local pattern=${2//[/\\[}
  pattern=${pattern//]/\\]}
  find /proc -mindepth 3 -maxdepth 3 -path "/proc/[0-9]*/ns/$1" -lname "$pattern" 2>/dev/null |
    cut -d/ -f3 || true
}

# netrig_host_pids NAME: every process of the host (those of its PID namespace).
netrig_host_pids() {
  local init ns
  init=$(netrig_child "${NETRIG_SSHD[$1]}") || return 0
  ns=$(readlink "/proc/$init/ns/pid") || return 0
  netrig_ns_members pid "$ns"
}

# netrig_up: builds every declared host and mounts its drive; sets NETRIG_UP_MS.
netrig_up() {
  [ ${#NETRIG_NAMES[@]} -ge 1 ] || fail "netrig_up: no host declared"
  [ ${#NETRIG_NAMES[@]} -le 60 ] || fail "netrig_up: at most 60 hosts"
  local t0 h k ns addr drive cfg key d
  t0=$(now_ms)
  netrig_claim_slot
  NETRIG_IS_UP=1
  mkdir -p "$NETRIG_DIR" "$NETRIG_HOSTS_DIR"
  # The names of the namespaces live on a file system of this mount namespace only: a
  # test that is killed leaves none behind.
  mkdir -p /run/netns /run/sshd
  mount -t tmpfs -o size=64k,mode=755 netrig /run/netns
  NETRIG_CLIENT_NS="tarnivo-r$NETRIG_SLOT-client"
  ip netns add "$NETRIG_CLIENT_NS"

  # The client's key, one for every host; each host's own host key, known to the client.
  ssh-keygen -q -t ed25519 -N '' -C netrig-client -f "$NETRIG_DIR/client_key"
  : >"$NETRIG_DIR/known_hosts"
  cat >"$NETRIG_DIR/ssh_config" <<EOF
Host *
  User root
  IdentityFile $NETRIG_DIR/client_key
  IdentitiesOnly yes
  UserKnownHostsFile $NETRIG_DIR/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  BatchMode yes
  ControlMaster no
  LogLevel ERROR
EOF
  # The client's TCP gives up on a dead host only after about four minutes, and retries
  # at least once a second, so that a revived host is heard within a second.
  local sysctls=(net.ipv4.tcp_retries2=255)
  [ "$NETRIG_FAST_REVIVE" = 1 ] && sysctls+=(net.ipv4.tcp_rto_max_ms=1000)
  netrig_in "$NETRIG_CLIENT_NS" sysctl -q -w "${sysctls[@]}"
  netrig_in "$NETRIG_CLIENT_NS" ip link set lo up

  k=0
  for h in "${NETRIG_NAMES[@]}"; do
    k=$((k + 1))
    ns="tarnivo-r$NETRIG_SLOT-$h"
    NETRIG_NS[$h]=$ns
    addr=$(netrig_host_addr "$k")
    NETRIG_ADDR[$h]=$addr
    # The host's drives are directories of its own, $NETRIG_DIR/<host>/root/<drive>, the CDs
    # squashfs images mounted on them through loop devices.
    for d in ${NETRIG_DRIVES[$h]}; do
      drive="$NETRIG_DIR/$h/root/$d"
      mkdir -p "$drive" "$(netrig_path "$h" "$d")"
      [ "${NETRIG_KIND[$h/$d]}" = cd ] || continue
      mkdir -p "$NETRIG_DIR/$h/image-$d"
      printf '%s\n' "${NETRIG_VOLUME[$h/$d]}" >"$NETRIG_DIR/$h/image-$d/IM"
      # a few blocks, so that a listing's "total" is not 0 and the drive reads as loaded
      head -c 8192 /dev/urandom >"$NETRIG_DIR/$h/image-$d/data"
      mksquashfs "$NETRIG_DIR/$h/image-$d" "$NETRIG_DIR/$h/$d.sqfs" -quiet -noappend -no-progress >/dev/null
      mount -o loop,ro -t squashfs "$NETRIG_DIR/$h/$d.sqfs" "$drive"
    done

    ip netns add "$ns"
    ip -n "$NETRIG_CLIENT_NS" link add name "h$k" type veth peer name eth0 netns "$ns"
    ip -n "$NETRIG_CLIENT_NS" -b - <<EOF
addr add $(netrig_client_addr "$k")/30 dev h$k
link set h$k up
EOF
    ip -n "$ns" -b - <<EOF
addr add $addr/30 dev eth0
link set eth0 up
link set lo up
EOF
    netrig_in "$ns" sysctl -q -w "${sysctls[@]}"

    key="$NETRIG_DIR/$h/host_key"
    ssh-keygen -q -t ed25519 -N '' -C "netrig-$h" -f "$key"
    echo "$h $(cut -d' ' -f1,2 "$key.pub")" >>"$NETRIG_DIR/known_hosts"
    printf 'Host %s\n  HostName %s\n  HostKeyAlias %s\n' "$h" "$addr" "$h" >>"$NETRIG_DIR/ssh_config"
    cfg="$NETRIG_DIR/$h/sshd_config"
    cat >"$cfg" <<EOF
ListenAddress $addr
Port 22
HostKey $key
PidFile none
AuthorizedKeysFile $NETRIG_DIR/client_key.pub
AuthenticationMethods publickey
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
UsePAM no
StrictModes no
UseDNS no
ClientAliveInterval 0
TCPKeepAlive no
Subsystem sftp internal-sftp
LogLevel ERROR
EOF
    local own_root=()
    if [ -n "${NETRIG_SHELL[$h]}" ]; then
      mkdir -p "$NETRIG_DIR/$h/bin"
      cat >"$NETRIG_DIR/$h/bin/eject" <<EOF
#!/bin/sh
# The host's eject: notes its arguments (in eject.argv each in brackets, a line a call),
# unmounts the CD of the drive named.
printf '%s\\n' "\$*" >>"$NETRIG_DIR/$h/eject.log"
{ for a; do printf '[%s]' "\$a"; done; echo; } >>"$NETRIG_DIR/$h/eject.argv"
[ "\$1" = -- ] && shift
exec umount -- "\$1"
EOF
      chmod +x "$NETRIG_DIR/$h/bin/eject"
      echo "SetEnv PATH=$NETRIG_DIR/$h/bin:/usr/sbin:/usr/bin:/sbin:/bin" >>"$cfg"
      mkdir -p "$NETRIG_DIR/$h/fs"
      own_root=(--mount --propagation private bash "$NETRIG_LIB_DIR/netrig_root.sh" "$NETRIG_DIR/$h"
        ${NETRIG_DRIVES[$h]} --)
    else
      echo "ForceCommand internal-sftp" >>"$cfg"
    fi
    # sshd and its sessions are the host's own PID namespace: stopped, revived and ended
    # together; its first process dies with this shell. A host that runs commands has a
    # mount namespace and a root of its own as well, in which its drives are /<drive>.
    setpriv --pdeathsig KILL nsenter --net="/run/netns/$ns" \
      unshare --pid --fork --kill-child "${own_root[@]}" /usr/sbin/sshd -D -e -f "$cfg" \
      </dev/null >>"$NETRIG_DIR/$h/sshd.log" 2>&1 &
    NETRIG_SSHD[$h]=$!
  done

  for h in "${NETRIG_NAMES[@]}"; do
    addr=${NETRIG_ADDR[$h]}
    wait_for 20 netrig_listening "${NETRIG_SSHD[$h]}" "$addr" ||
      fail "the sshd of host $h did not listen on $addr: $(cat "$NETRIG_DIR/$h/sshd.log")"
  done
  for h in "${NETRIG_NAMES[@]}"; do
    for d in ${NETRIG_DRIVES[$h]}; do netrig_mount "$h" "$d"; done
  done
  for h in "${NETRIG_NAMES[@]}"; do
    for d in ${NETRIG_DRIVES[$h]}; do
      wait_for 20 netrig_mounted "$(netrig_path "$h" "$d")" ||
        fail "sshfs did not mount $d of host $h: $(cat "$NETRIG_DIR/$h/sshfs.log")"
    done
  done
  # a remote command on a host with --shell: "${NETRIG_SSH[@]}" HOST COMMAND...
  NETRIG_SSH=(nsenter --net="/run/netns/$NETRIG_CLIENT_NS" ssh -F "$NETRIG_DIR/ssh_config")
  NETRIG_UP_MS=$(( $(now_ms) - t0 ))
  note "network rig up in $NETRIG_UP_MS ms: ${#NETRIG_NAMES[@]} host(s) in slot $NETRIG_SLOT"
}

# netrig_host_drive NAME DRIVE: the directory of the drive on the host: /<drive> on a host
# with a root of its own (--shell), else where the rig keeps it.
netrig_host_drive() {
  if [ -n "${NETRIG_SHELL[$1]}" ]; then echo "/$2"; else echo "$NETRIG_DIR/$1/root/$2"; fi
}

# netrig_mount NAME DRIVE: the host's drive mounted at netrig_path, by sshfs in the client's
# network namespace, as the first process of a PID namespace of its own (its ssh dies with
# it). No cache of names, attributes or listings: each look asks the host; permissions
# checked by the kernel, so that access() reaches the host too; reconnect, so that sshfs
# stays mounted when its ssh ends (else the directory would read as an empty drive); no
# keep-alives, so that a dead host is waited for as a hard NFS mount waits.
netrig_mount() {
  local h=$1 d=$2
  setpriv --pdeathsig KILL nsenter --net="/run/netns/$NETRIG_CLIENT_NS" \
    unshare --pid --fork --kill-child \
    sshfs -f -F "$NETRIG_DIR/ssh_config" "$h:$(netrig_host_drive "$h" "$d")" "$(netrig_path "$h" "$d")" \
    -o reconnect,dir_cache=no,attr_timeout=0,entry_timeout=0,negative_timeout=0 \
    -o allow_other,default_permissions,fsname="$h:/$d" \
    -o ServerAliveInterval=0,TCPKeepAlive=no,ConnectTimeout=3 \
    </dev/null >>"$NETRIG_DIR/$h/sshfs.log" 2>&1 &
  NETRIG_SSHFS[$h/$d]=$!
}

# netrig_fault NAME drop|down|stop: the host stops answering. drop: an nftables table in
# its namespace drops everything in and out of its link; down: its link is set down;
# stop: its sshd and sessions are stopped (SIGSTOP).
netrig_fault() {
  local h=$1 ns=${NETRIG_NS[$1]:?netrig_fault: no host $1}
  [ -z "${NETRIG_FAULT[$h]:-}" ] || fail "netrig_fault $h: the host is dead already (${NETRIG_FAULT[$h]})"
  case "$2" in
    drop)
      netrig_in "$ns" nft -f - <<EOF
table inet netrig {
  chain in { type filter hook input priority 0; policy accept; iifname "eth0" drop; }
  chain out { type filter hook output priority 0; policy accept; oifname "eth0" drop; }
}
EOF
      ;;
    down) ip -n "$ns" link set eth0 down ;;
    stop)
      local p
      for p in $(netrig_host_pids "$h"); do kill -STOP "$p" 2>/dev/null || true; done
      ;;
    *) fail "netrig_fault $h: unknown fault '$2'" ;;
  esac
  NETRIG_FAULT[$h]=$2
}

# netrig_revive NAME: undoes the host's fault. With the kernel's short retransmission
# limit the host's connection carries on at its next retry, within a second; without
# it, the host's ssh is ended, and sshfs connects anew at the next call (a call that was
# waiting on the old connection fails with an I/O error).
netrig_revive() {
  local h=$1 ns=${NETRIG_NS[$1]:?netrig_revive: no host $1}
  case "${NETRIG_FAULT[$h]:-}" in
    drop) netrig_in "$ns" nft delete table inet netrig ;;
    down) ip -n "$ns" link set eth0 up ;;
    stop)
      local p
      for p in $(netrig_host_pids "$h"); do kill -CONT "$p" 2>/dev/null || true; done
      ;;
    '') fail "netrig_revive $h: the host is not dead" ;;
  esac
  NETRIG_FAULT[$h]=
  if [ "$NETRIG_FAST_REVIVE" != 1 ]; then
    local d fs ssh
    for d in ${NETRIG_DRIVES[$h]}; do
      fs=$(netrig_child "${NETRIG_SSHFS[$h/$d]}") || continue
      for ssh in $(cat "/proc/$fs/task/"*/children 2>/dev/null); do kill -KILL "$ssh" 2>/dev/null || true; done
    done
  fi
}

# netrig_look_start PATH: "ls -l PATH" in a child of this shell; sets NETRIG_LOOK (its pid)
# and NETRIG_LOOK_OUT (its output). The child may block for good on a dead host: it is
# ended when the rig goes down.
netrig_look_start() {
  NETRIG_LOOK_OUT="$NETRIG_DIR/look.$(( ${#NETRIG_PROBES[@]} + 1 ))"
  ls -l "$1" >"$NETRIG_LOOK_OUT" 2>&1 &
  NETRIG_LOOK=$!
  NETRIG_PROBES+=("$NETRIG_LOOK")
}

# netrig_blocks PATH [SECONDS]: a look at PATH is still waiting after SECONDS (2).
netrig_blocks() {
  netrig_look_start "$1"
  ! wait_for "${2:-2}" netrig_ended "$NETRIG_LOOK"
}

# netrig_answers PATH [SECONDS]: a look at PATH ends within SECONDS (10) and lists it;
# its output is in NETRIG_LOOK_OUT.
netrig_answers() {
  netrig_look_start "$1"
  wait_for "${2:-10}" netrig_ended "$NETRIG_LOOK" || return 1
  wait "$NETRIG_LOOK"
}

# netrig_released PID [SECONDS]: a look that was waiting has ended.
netrig_released() { wait_for "${2:-10}" netrig_ended "$1"; }

# netrig_end_ns STARTER: ends the PID namespace that the unshare STARTER runs, by killing
# its first process: the kernel kills the rest, and STARTER collects it and ends (killing
# STARTER itself would leave its child to be collected by whatever the machine's init is).
netrig_end_ns() {
  local c
  if c=$(netrig_child "$1"); then kill -KILL "$c" 2>/dev/null || true
  else kill -KILL "$1" 2>/dev/null || true; fi
}

# netrig_down: tears the rig down, in an order in which nothing waits on a dead host:
# sshfs is killed first (every call waiting on it fails at once), its mount points are
# unmounted lazily (read from the mount table, never looked at), then the hosts go with
# their PID namespaces, their images are unmounted and the network namespaces deleted.
# Runs from the exit trap; safe to call twice.
netrig_down() {
  [ -n "$NETRIG_IS_UP" ] || return 0
  NETRIG_IS_UP=
  local h p d
  for p in "${NETRIG_SSHFS[@]}"; do netrig_end_ns "$p"; done
  for d in $(netrig_mounts); do
    if netrig_mounted "$d"; then umount -l -c "$d" 2>/dev/null || true; fi
  done
  for p in "${NETRIG_PROBES[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  for p in "${NETRIG_SSHD[@]}"; do netrig_end_ns "$p"; done
  for p in "${NETRIG_SSHFS[@]}" "${NETRIG_SSHD[@]}" "${NETRIG_PROBES[@]}"; do
    wait_for 10 netrig_ended "$p" || echo "netrig: process $p did not end" >&2
    wait "$p" 2>/dev/null || true
  done
  for h in "${NETRIG_NAMES[@]}"; do
    for d in ${NETRIG_DRIVES[$h]}; do
      d="$NETRIG_DIR/$h/root/$d"
      if netrig_mounted "$d"; then umount -c "$d" 2>/dev/null || umount -l -c "$d" 2>/dev/null || true; fi
    done
    [ -z "${NETRIG_NS[$h]:-}" ] || ip netns del "${NETRIG_NS[$h]}" 2>/dev/null || true
  done
  [ -z "$NETRIG_CLIENT_NS" ] || ip netns del "$NETRIG_CLIENT_NS" 2>/dev/null || true
  if netrig_mounted /run/netns; then umount -l /run/netns 2>/dev/null || true; fi
  if [ -n "${NETRIG_LOCK_FD:-}" ]; then exec {NETRIG_LOCK_FD}>&-; fi
  return 0
}
