# A remote host that has died, for the scripts that need one (source it after lib.sh): a
# squashfs image, mounted with squashfuse at $HOST (/hosts/deadhost), stands for the
# host's mount, with a loaded CD at $DEAD (volume 7). kill_host stops its server, so every
# listing, read test and open under it blocks as on a hard-mounted NFS server that no
# longer answers; revive_host lets it go on. The mount is taken down when the script ends.
for tool in squashfuse mksquashfs; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is missing (scripts/install-deps installs it)"; exit 77; }
done
[ -r /dev/fuse ] && [ -w /dev/fuse ] || { echo "SKIPPED: /dev/fuse cannot be opened here"; exit 77; }

HOSTS="$E2E_TMP/hosts"
HOST="$HOSTS/deadhost"
DEAD="$HOST/cdrom"
mkdir -p "$E2E_TMP/image/cdrom" "$HOST"
printf '7\n' >"$E2E_TMP/image/cdrom/IM"
head -c 8192 /dev/urandom >"$E2E_TMP/image/cdrom/data"  # a few blocks: "total" is not 0
mksquashfs "$E2E_TMP/image" "$E2E_TMP/host.sqfs" -quiet -noappend >/dev/null

SERVER_PID=
mount_cleanup() {
  if [ -n "$SERVER_PID" ]; then
    kill -CONT "$SERVER_PID" 2>/dev/null || true
    fusermount -u "$HOST" 2>/dev/null || fusermount3 -u "$HOST" 2>/dev/null || umount -l "$HOST" 2>/dev/null || true
    kill "$SERVER_PID" 2>/dev/null || true
  fi
}
trap 'mount_cleanup; e2e_cleanup' EXIT

# No caching in the kernel: each look under the mount asks the server.
squashfuse -f -o entry_timeout=0,attr_timeout=0,negative_timeout=0 "$E2E_TMP/host.sqfs" "$HOST" &
SERVER_PID=$!
mounted() { [ "$(stat -c %d "$HOST")" != "$(stat -c %d "$HOSTS")" ]; }
wait_for 20 mounted || fail "squashfuse did not mount the image"

all_stopped() {
  local t s
  for t in /proc/"$SERVER_PID"/task/*/stat; do
    s=$(sed 's/.*) //' "$t" | cut -c1)
    [ "$s" = T ] || [ "$s" = t ] || return 1
  done
}
kill_host() { kill -STOP "$SERVER_PID"; wait_for 10 all_stopped || fail "the server did not stop"; }
revive_host() { kill -CONT "$SERVER_PID"; }
