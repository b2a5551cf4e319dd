# A save with strace attached: the list of its system calls, and the save run again with
# a fault injected at one of them. strace attaches just before Done and only to the main
# thread, so the counts of calls start at the key press, the listings run untraced, and
# the X connection (writev, recvmsg) is never confused with the file's write.
. "$(dirname "${BASH_SOURCE[0]}")/fault_lib.sh"

command -v strace >/dev/null || { echo "SKIPPED: strace is not installed"; exit 77; }
# A sanitized program goes without the leak check, which cannot stop the threads of a
# traced process and would add its own calls to the trace of the save.
if [ -n "${TARNIVO_SANITIZED:-}" ]; then export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"; fi

start_x
LIST=$(resource_file)
DRIVE1=$(make_drive cd1 loaded 3)
DRIVE2=$(make_drive cd2 empty)
# The old file differs from what Done writes: the words after a path are not kept.
printf '%s old words\n%s\n' "$DRIVE1" "$DRIVE2" >"$E2E_TMP/old"
printf '%s\n%s\n' "$DRIVE1" "$DRIVE2" >"$E2E_TMP/new"

# no_children PID: the process has no child left, not even one that ended unreaped, but
# the look helper it keeps running between commands (which makes no call while idle).
no_children() {
  local c helpers=0
  for c in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    [ "$(cat /proc/"$c"/comm 2>/dev/null)" = tarnivo-look ] && [ "$(awk '{ print $3 }' /proc/"$c"/stat)" != Z ] || return 1
    helpers=$((helpers + 1))
  done
  [ $helpers -le 1 ]
}

# save_traced STRACE-OPTIONS...: the program with the old list; strace with the options
# attached; Done. The trace goes to $E2E_TMP/trace.
save_traced() {
  cp "$E2E_TMP/old" "$LIST"
  # Without the program's own looks: one that a mount elsewhere on the machine set off
  # would shift the count of calls as well.
  fault_start "$TARNIVO_BIN" "${NO_LIVE[@]}"
  # The start-up's children (the listings, the look helper) are reaped from the event
  # loop as they end, each with a close of its own: strace attaches only once none is
  # left, or a late one under load shifts the count of closes the fault is aimed at.
  wait_for 10 no_children "$TARNIVO_PID" || fail "the start-up's children did not end: $(cat /proc/"$TARNIVO_PID"/task/*/children)"
  strace -p "$TARNIVO_PID" -o "$E2E_TMP/trace" "$@" 2>"$E2E_TMP/strace.err" &
  E2E_PIDS+=($!)
  wait_for 10 grep -q attached "$E2E_TMP/strace.err" || fail "strace did not attach: $(cat "$E2E_TMP/strace.err")"
  done_by_key
}

# save_calls TRACE: the calls from the save's first look at the file up to the exit, one
# "NAME COUNT LINE" each, COUNT being the how-manieth call of NAME since strace attached.
# The C library draws the temporary name's randomness, and grows the heap with brk, only
# now and then (as what came before left it): getrandom and brk are left out, so that the
# steps are the same in every run; so is mmap in the sanitizers' build, whose allocator
# maps its memory as the heap's state calls for.
save_calls() {
  awk -v list="$LIST" -v sanitized="${TARNIVO_SANITIZED:-}" '
    match($0, /^[a-z_0-9]+\(/) {
      name = substr($0, 1, RLENGTH - 1)
      seen[name]++
      if (!started && index($0, "\"" list "\"")) started = 1
      if (started && name != "exit_group" && name != "getrandom" && name != "brk" && !(sanitized && name == "mmap")) print name, seen[name], $0
    }' "$1"
}

# renamed TRACE: the save's rename over the list succeeded.
renamed() { save_calls "$1" | grep -Eq '^rename(at2?)? [0-9]+ .*\) += 0$'; }

# opened_in_place TRACE: the list itself was opened for writing (no temporary file could
# be made beside it).
opened_in_place() { save_calls "$1" | grep -F "\"$LIST\"" | grep -Eq '^openat [0-9]+ .*O_(WRONLY|RDWR).*\) = [0-9]+$'; }

# STEPS: the reference save, one entry per call, "NAME COUNT LINE".
save_traced
finish 30
expect_done_exit
cmp -s "$LIST" "$E2E_TMP/new" || fail "the reference save did not write the new list"
cp "$E2E_TMP/trace" "$E2E_TMP/reference-trace"
mapfile -t STEPS < <(save_calls "$E2E_TMP/trace")
[ "${#STEPS[@]}" -ge 8 ] || fail "the save made only ${#STEPS[@]} calls: $(cat "$E2E_TMP/trace")"
renamed "$E2E_TMP/trace" || fail "no rename in the save: $(save_calls "$E2E_TMP/trace")"
note "the save's calls: $(printf '%s\n' "${STEPS[@]}" | cut -d' ' -f1 | tr '\n' ' ')"

# before_temp NAME: how many NAME calls the reference save made, from strace's attaching,
# before the one that created its temporary file.
before_temp() {
  awk -v name="$1" '
    /^openat\(.*O_CREAT/ && /O_EXCL/ { print n + 0; found = 1; exit }
    index($0, name "(") == 1 { n++ }
    END { if (!found) exit 1 }' "$E2E_TMP/reference-trace"
}

# list_is_old_or_new: the file holds one of the two lists whole; prints which.
list_is_old_or_new() {
  if cmp -s "$LIST" "$E2E_TMP/old"; then echo old
  elif cmp -s "$LIST" "$E2E_TMP/new"; then echo new
  else fail "the list is neither the old one nor the new one: $(od -c "$LIST" | head -20)"
  fi
}
