#!/usr/bin/env bash
# Done killed at each system call of the save: the file holds the old list up to the
# rename and the new one after it, whole either way; at most one stale temporary file is
# left, and the next run reads the list, not that file.
. "$(dirname "$0")/fault_strace.sh"

stale=0
for step in "${STEPS[@]}"; do
  read -r name count line <<<"$step"
  what="killed at $name #$count ($line)"
  save_traced -e inject="$name:signal=KILL:when=$count"
  wait_exit 30
  [ "$EXIT_STATUS" = 137 ] || fail "$what: exit status $EXIT_STATUS, expected death by SIGKILL"
  # The kill landed on this call: it is the last one traced.
  last=$(save_calls "$E2E_TMP/trace" | tail -1)
  read -r lname lcount _ <<<"$last"
  [ "$lname $lcount" = "$name $count" ] || fail "$what: the last call was $last"
  held=$(list_is_old_or_new)
  if renamed "$E2E_TMP/trace"; then want=new; else want=old; fi
  [ "$held" = "$want" ] || fail "$what: the file holds the $held list, expected the $want one"
  left=$(temp_files "$HOME" | wc -l)
  [ "$left" -le $((stale + 1)) ] || fail "$what: more than one temporary file left: $(temp_files "$HOME")"
  [ "$want" = old ] || [ "$left" -eq "$stale" ] || fail "$what: a temporary file outlived the rename"
  stale=$left
done
[ "$stale" -ge 1 ] || fail "no kill left a temporary file; the steps were: ${STEPS[*]}"

# The stale files hold both entries; the list now holds only the second. A run that took
# a stale file for the list would save both.
printf '%s\n' "$DRIVE2" >"$LIST"
temp_files "$HOME" | sort >"$E2E_TMP/stale-before"
fault_start "$TARNIVO_BIN"
done_by_key
finish 30
expect_done_exit
[ "$(cat "$LIST")" = "$DRIVE2" ] || fail "after kills the list read was not the resource file: $(cat "$LIST")"
temp_files "$HOME" | sort | cmp -s - "$E2E_TMP/stale-before" || fail "the stale temporary files changed"
