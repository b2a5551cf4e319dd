#!/usr/bin/env bash
# Each system call of the save failing in turn with ENOSPC and with EIO: the file holds the
# old list or the new one, whole; no temporary file is left; when the old list stays, the
# user is told on standard error and in the message dialog, whose OK ends the program
# with 7 all the same.
. "$(dirname "$0")/fault_strace.sh"

declare -A reason=([ENOSPC]="No space left on device" [EIO]="Input/output error")
kept_old=0
for step in "${STEPS[@]}"; do
  read -r name count line <<<"$step"
  [ "$name" != rt_sigaction ] || continue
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
    fi
    # The new list is in place exactly when the rename went through.
    if renamed "$E2E_TMP/trace"; then want=new; else want=old; fi
    [ "$held" = "$want" ] || fail "$what: the file holds the $held list, expected the $want one"
  done
done
# The temporary file's creation, write, flush, close and rename each keep the old list.
[ "$kept_old" -ge 10 ] || fail "only $kept_old of the faults kept the old list; the steps were: ${STEPS[*]}"
