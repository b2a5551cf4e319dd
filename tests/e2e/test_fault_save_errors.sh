#!/usr/bin/env bash
# Each system call of the save failing in turn with ENOSPC and with EIO: the file holds the
# old list or the new one, whole; no temporary file is left; when the old list stays, the
# user is told on standard error and in the message dialog, whose OK ends the program
# with 7 all the same. The same where the list has to be written in place.
. "$(dirname "$0")/fault_strace.sh"

declare -A reason=([ENOSPC]="No space left on device" [EIO]="Input/output error")
declare -A step_word=([write]=write [fsync]=flush [close]=close [rename]=replace)
kept_old=0
for step in "${STEPS[@]}"; do
  read -r name count line <<<"$step"
  [ "$name" != rt_sigaction ] || continue
  # The sanitized build's runtime asks for the signal stack on the way out and stops at
  # once when it cannot have it: that is its own check, not a step of the save.
  [ "$name" != sigaltstack ] || continue
  # Its allocator, too, stops the program when it cannot map memory (as for the directory
  # listed in the look for litter); the plain build's malloc reports the failure instead.
  [ "$name" != mmap ] || [ -z "${TARNIVO_SANITIZED:-}" ] || continue
  for err in ENOSPC EIO; do
    what="$name #$count ($line) failing with $err"
    save_traced -e inject="$name:error=$err:when=$count"
    finish 30
    grep -q "= -1 $err .*(INJECTED)" "$E2E_TMP/trace" || fail "$what: the fault was not injected"
    [ "$EXIT_STATUS" = 7 ] || fail "$what: exit status $EXIT_STATUS; stderr: $(cat "$E2E_TMP/stderr")"
    # Only the status line itself is lost when its own write fails.
    case $line in
      'write(1,'*) ;;
      *) [ "$(cat "$E2E_TMP/stdout")" = 7 ] || fail "$what: standard output '$(cat "$E2E_TMP/stdout")'" ;;
    esac
    held=$(list_is_old_or_new)
    [ -z "$(temp_files "$HOME")" ] || fail "$what: temporary file left: $(temp_files "$HOME")"
    if [ "$held" = old ]; then
      kept_old=$((kept_old + 1))
      grep -q "could not be saved.*${reason[$err]}" "$E2E_TMP/stderr" ||
        fail "$what: the old list stayed but standard error does not say why: $(cat "$E2E_TMP/stderr")"
      [ "$DIALOGS" -ge 1 ] || fail "$what: the old list stayed but no message dialog said so"
      [ -z "${step_word[$name]:-}" ] ||
        user_told "The list could not be saved to $LIST: cannot ${step_word[$name]} it: ${reason[$err]}."
    fi
    # The new list is there only by the rename, or written in place where no temporary
    # file could be made; and then nothing is reported.
    if [ "$held" = new ]; then
      renamed "$E2E_TMP/trace" || opened_in_place "$E2E_TMP/trace" || fail "$what: the new list came without a save"
      [ ! -s "$E2E_TMP/stderr" ] || fail "$what: saved, yet standard error says: $(cat "$E2E_TMP/stderr")"
    fi
  done
done
# The temporary file's write, flush, close and rename each keep the old list (where the
# temporary file cannot be made at all, the list is written in place: below).
[ "$kept_old" -ge 8 ] || fail "only $kept_old of the faults kept the old list; the steps were: ${STEPS[*]}"

# No temporary file can be made (as in a read-only directory), so the list is written in
# place, and that fails too: the old list must be put back, as the message says. A close
# that fails after the flush takes nothing back: the new list is on disk. The calls before
# the temporary file (the look for litter of killed saves) are as in the reference save,
# so the faults are counted past them.
opens=$(before_temp openat) || fail "the reference save made no temporary file"
temp_open=$((opens + 1))
for row in "write:error=ENOSPC old" "write:error=EIO old" "fsync:error=EIO old" "close:error=EIO new"; do
  read -r second want <<<"$row"
  what="no temporary file, then $second in place"
  earlier=$(before_temp "${second%%:*}")
  second_at=$((earlier + 1))
  save_traced -e inject=openat:error=EACCES:when=$temp_open -e inject="$second:when=$second_at"
  finish 30
  expect_done_exit
  opened_in_place "$E2E_TMP/trace" || fail "$what: the list was not opened in place: $(save_calls "$E2E_TMP/trace")"
  fd=$(save_calls "$E2E_TMP/trace" | grep -F "\"$LIST\"" | grep -E '^openat [0-9]+ .*O_(WRONLY|RDWR)' | sed -E 's/.* = ([0-9]+)$/\1/')
  grep -Eq "^${second%%:*}\($fd[,)].*\(INJECTED\)" "$E2E_TMP/trace" ||
    fail "$what: the fault did not reach the list's own descriptor $fd: $(grep -F INJECTED "$E2E_TMP/trace")"
  held=$(list_is_old_or_new)
  [ "$held" = "$want" ] || fail "$what: the file holds the $held list, expected the $want one"
  if [ "$want" = old ]; then
    grep -q "could not be saved" "$E2E_TMP/stderr" || fail "$what: standard error does not say: $(cat "$E2E_TMP/stderr")"
    [ "$DIALOGS" -ge 1 ] || fail "$what: no message dialog"
  else
    [ ! -s "$E2E_TMP/stderr" ] && [ "$DIALOGS" -eq 0 ] || fail "$what: saved, yet reported: $(cat "$E2E_TMP/stderr")"
  fi
done
