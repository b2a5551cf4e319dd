# The root of a network rig's host that runs commands, made inside the host's own mount
# namespace, then the host's program run in it: netrig_root.sh HOSTDIR DRIVE... -- PROGRAM ARGS...
# A tmpfs at HOSTDIR/fs with the system's directories bound in, the rig's directory at its
# own path (keys, configurations, logs), and each drive of HOSTDIR/root at /<drive>, so
# that the drive really is the directory a client's path names (/cdrom for
# <tmp>/hosts/<host>/cdrom) and unmounting it there empties it, as ejecting a CD does.
set -euo pipefail
host_dir=$1; shift
rig_dir=$(dirname "$host_dir")
root=$host_dir/fs
drives=()
while [ "$1" != -- ]; do drives+=("$1"); shift; done
shift
mount -t tmpfs -o size=1m,mode=755 netrig-root "$root"
for e in bin sbin lib lib32 lib64 libx32 usr etc dev run var root; do
  if [ -L "/$e" ]; then
    ln -s "$(readlink "/$e")" "$root/$e"
  elif [ -d "/$e" ]; then
    mkdir "$root/$e"
    mount --rbind "/$e" "$root/$e"
  fi
done
mkdir -p "$root/proc" "$root/tmp" "$root$rig_dir"
chmod 1777 "$root/tmp"
mount -t proc proc "$root/proc"
mount --bind "$rig_dir" "$root$rig_dir"
for d in "${drives[@]}"; do
  mkdir "$root/$d"
  mount --bind "$host_dir/root/$d" "$root/$d"
done
cd /
exec chroot "$root" "$@"
