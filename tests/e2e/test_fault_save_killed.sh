#!/usr/bin/env bash
# Done killed at each system call of the save: the file holds the old list up to the
# rename and the new one after it, whole either way; at most one temporary file is left,
# and none once the rename is done. The next run reads the list, not such a file, and its
# start-up removes those left more than a minute ago but keeps a younger one (another
# copy's save may be under way); so does its save.
. "$(dirname "$0")/fault_strace.sh"

mkdir "$E2E_TMP/stale"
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
  [ "$left" -le 1 ] || fail "$what: more than one temporary file left: $(temp_files "$HOME")"
  [ "$want" = old ] || [ "$left" -eq 0 ] || fail "$what: a temporary file outlived the rename"
  # Set aside, so that the next save finds the directory as the reference save did and
  # its calls keep their counts.
  for file in $(temp_files "$HOME"); do mv "$HOME/$file" "$E2E_TMP/stale/"; done
done
stale=$(temp_files "$E2E_TMP/stale" | wc -l)
[ "$stale" -ge 1 ] || fail "no kill left a temporary file; the steps were: ${STEPS[*]}"

# The files the kills left hold both entries; the list now holds only the second. A run
# that took one of them for the list would save both. They are made two minutes old; two
# made by hand just now are as young as a save under way, and one of them is aged only
# once the program has started, for its save to find.
printf '%s\n' "$DRIVE2" >"$LIST"
mv "$E2E_TMP/stale/".tarnivoresource.?????? "$HOME/"
touch -d '2 minutes ago' "$HOME"/.tarnivoresource.??????
young=$HOME/.tarnivoresource.Young1
later=$HOME/.tarnivoresource.Later1
cp "$E2E_TMP/old" "$young"
cp "$E2E_TMP/old" "$later"
only_young_left() { [ "$(temp_files "$HOME" | sort | tr '\n' ' ')" = "${later##*/} ${young##*/} " ]; }

fault_start "$TARNIVO_BIN"
# The list is shown once it has been read, which is after the look for litter.
TRACE_SINCE=$TRACE_START wait_drawn 20 "$DRIVE2" || fail "the list was not shown"
only_young_left || fail "start-up did not remove just the files older than a minute: $(temp_files "$HOME")"
touch -d '2 minutes ago' "$later"
done_by_key
finish 30
expect_done_exit
[ "$(cat "$LIST")" = "$DRIVE2" ] || fail "after kills the list read was not the resource file: $(cat "$LIST")"
[ "$(temp_files "$HOME")" = "${young##*/}" ] ||
  fail "the save did not remove just the file older than a minute: $(temp_files "$HOME")"
cmp -s "$young" "$E2E_TMP/old" || fail "the young temporary file changed"
