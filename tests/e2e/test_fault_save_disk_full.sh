#!/usr/bin/env bash
# Done on a full disk (a small tmpfs, in a mount namespace of the test's own so nothing
# outlives it): the old list stays whole, no half-written file or temporary file is left,
# the user is told the reason, and the program still prints 7 and exits 7.
if [ -z "${FAULT_PRIVATE_MOUNTS:-}" ]; then
  unshare -m true 2>/dev/null || { echo "SKIPPED: no private mount namespace here (needs root)"; exit 77; }
  FAULT_PRIVATE_MOUNTS=1 exec unshare -m --propagation private bash "$0" "$@"
fi
. "$(dirname "$0")/fault_lib.sh"
full=$E2E_TMP/full
mkdir "$full"
mount -t tmpfs -o size=64k,mode=755 tmpfs "$full"
trap 'umount "$full" 2>/dev/null || true; e2e_cleanup' EXIT
start_x
drive1=$(make_drive cd1 loaded 3)
drive2=$(make_drive cd2 empty)

fill_disk() {
  dd if=/dev/zero of="$full/filler" bs=4k >/dev/null 2>&1 || true
  [ "$(df --output=avail "$full" | tail -1 | tr -d ' ')" = 0 ] || fail "the tmpfs is not full: $(df "$full")"
}

for case in existing-list no-list; do
  rm -f "$full"/.tarnivoresource* "$full/filler"
  if [ $case = existing-list ]; then
    printf '%s old words\n%s\n' "$drive1" "$drive2" >"$full/.tarnivoresource"
    cp "$full/.tarnivoresource" "$E2E_TMP/old"
  fi
  HOME=$full fault_start "$TARNIVO_BIN"
  # Without a file the list starts empty: one entry by hand gives the save something to write.
  [ $case = existing-list ] || add_path "$drive1"
  fill_disk
  done_by_key
  finish 30
  expect_done_exit
  [ "$DIALOGS" -ge 1 ] || fail "$case: no message dialog told the user"
  said="The list could not be saved to $full/.tarnivoresource: cannot write it: No space left on device."
  user_told "$said"
  grep -qF "$said" "$E2E_TMP/stderr" || fail "$case: standard error does not give the reason: $(cat "$E2E_TMP/stderr")"
  if [ $case = existing-list ]; then
    cmp -s "$full/.tarnivoresource" "$E2E_TMP/old" || fail "$case: the old list changed: $(cat "$full/.tarnivoresource")"
  else
    [ ! -e "$full/.tarnivoresource" ] || fail "$case: a list file appeared: $(od -c "$full/.tarnivoresource" | head)"
  fi
  [ -z "$(temp_files "$full")" ] || fail "$case: temporary file left: $(temp_files "$full")"
done
