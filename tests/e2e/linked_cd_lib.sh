# The usual drive, /media/cdrom -> cdrom0, for the scripts that need one (source it first,
# with CD_VOLUME set, in place of lib.sh): a squashfs image with that volume on a loop
# device, mounted at $real ($HOME/cdrom0) in a private mount namespace of the script's own,
# and the symbolic link $link ($HOME/cdrom) beside it. The mount is taken down when the
# script ends.
if [ -z "${TARNIVO_LINKED_CD_NAMESPACE:-}" ]; then
  skip() { echo "SKIPPED: $*"; exit 77; }
  [ "$(id -u)" = 0 ] || skip "mounting a loop device needs root"
  command -v mksquashfs >/dev/null || skip "mksquashfs is missing (squashfs-tools)"
  unshare -m true 2>/dev/null || skip "no private mount namespace (unshare -m) here"
  exec unshare -m --propagation private env TARNIVO_LINKED_CD_NAMESPACE=1 bash "$0" "$@"
fi
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

real="$HOME/cdrom0"
link="$HOME/cdrom"
mkdir -p "$E2E_TMP/cd" "$real"
ln -s cdrom0 "$link"
printf '%s\n' "${CD_VOLUME:?}" >"$E2E_TMP/cd/IM"
head -c 6144 /dev/urandom >"$E2E_TMP/cd/volume.dat"
mksquashfs "$E2E_TMP/cd" "$E2E_TMP/cd.img" -quiet -no-progress -noappend >/dev/null ||
  fail "mksquashfs could not make the image"
if ! mount -o loop,ro "$E2E_TMP/cd.img" "$real" 2>"$E2E_TMP/mount.err"; then
  echo "SKIPPED: the kernel cannot mount the image on a loop device: $(cat "$E2E_TMP/mount.err")"
  exit 77
fi
trap 'umount -l "$real" 2>/dev/null || true; e2e_cleanup' EXIT
