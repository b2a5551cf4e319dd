#!/usr/bin/env bash
# What the program's children get and leave: a started program sees no descriptor but 0,
# 1 and 2 (even ones the program inherited open); a command that may block on an entry
# path gets pipes for its standard output and error, and what it prints reaches the
# program's own, before the program's last line; and 200 listings in a row leave no
# zombie, no temporary file and no descriptor behind.
. "$(dirname "$0")/fault_lib.sh"
start_x
for k in $(seq 10); do make_drive "cd$k" loaded "$k" >/dev/null; done
list=$(resource_file)
for k in $(seq 10); do echo "$HOME/cd$k"; done >"$list"
tmp=$E2E_TMP/tmpdir
mkdir "$tmp"
bin=$E2E_TMP/bin
mkdir "$bin"
# The stand-in empties the drive as an eject would, then shows what it was given.
cat >"$bin/eject" <<STANDIN
#!/bin/sh
rm -f -- "\$2/data" "\$2/IM"
out=\$(readlink /proc/\$\$/fd/1)
echo "\$out" >"$E2E_TMP/child-stdout"
printf 'stand-in says: ok\\n'
printf 'stand-in complains\\n' >&2
exec /usr/bin/ls -l /proc/self/fd >"$E2E_TMP/child-fds"
STANDIN
chmod +x "$bin/eject"

# Descriptors the program inherits open, as from a careless parent: 5, 7 and 9.
exec 5<"$list" 7>"$E2E_TMP/inherited" 9< <(echo pipe)
PATH=$bin:$PATH TMPDIR=$tmp fault_start strace -f --seccomp-bpf -qq -o "$E2E_TMP/trace" -e trace=execve \
  -e signal=none -xx "$TARNIVO_BIN" "${NO_LIVE[@]}"
exec 5<&- 7>&- 9<&-
pid=$(ps -o pid= --ppid "$TARNIVO_PID" | tr -d ' ')
[ -n "$pid" ] || fail "no program under strace"

click_entry 1
click_button Eject
wait_for 30 test -s "$E2E_TMP/child-fds" || fail "the stand-in eject did not run"
awk 'NR > 1 { print $9, $11 }' "$E2E_TMP/child-fds" | while read -r fd target; do
  case $fd in
    0 | 1 | 2) ;;
    *) [[ $target == /proc/*/fd ]] || fail "descriptor $fd ($target) reached the started program" ;;
  esac
done
# A command stuck on a dead mount must not hold the host application's pipes open.
[[ $(cat "$E2E_TMP/child-stdout") == pipe:* ]] || fail "the child's standard output is $(cat "$E2E_TMP/child-stdout")"
grep -q " 2 -> pipe:" "$E2E_TMP/child-fds" || fail "the child's standard error is not a pipe: $(cat "$E2E_TMP/child-fds")"
wait_for 20 grep -qx 'stand-in complains' "$E2E_TMP/stderr" || fail "the child's errors were not relayed: $(cat "$E2E_TMP/stderr")"
grep -qx 'stand-in says: ok' "$E2E_TMP/stdout" || fail "the child's output was not relayed: $(cat "$E2E_TMP/stdout")"

# 200 listings: Refresh lists all ten entries each time.
listings() { traced_commands "$E2E_TMP/trace" /usr/bin/ls | wc -l; }
listings_at_least() { [ "$(listings)" -ge "$1" ]; }
# The look helper is kept running between commands: every other child has ended.
no_child_but_the_helper() { ! ps -o comm= --ppid "$pid" | grep -qvx tarnivo-look; }
wait_for 20 no_child_but_the_helper || fail "the eject's listings did not end: $(ps -o pid=,comm= --ppid "$pid" | tr '\n' ' ')"
fds_before=$(ls /proc/"$pid"/fd | wc -l)
want=$(($(listings) + 200))
for round in $(seq 40); do
  [ "$(listings)" -lt "$want" ] || break
  before=$(listings)
  menu e r
  wait_for 10 listings_at_least $((before + 10)) ||
    note "a Refresh seems lost; again"
done
[ "$(listings)" -ge "$want" ] || fail "only $(($(listings) - want + 200)) listings ran"
wait_for 20 no_child_but_the_helper || true

zombies=$( (ps -o pid=,stat= --ppid "$pid" || true) | awk '$2 ~ /^Z/')
[ -z "$zombies" ] || fail "zombie children: $zombies"
[ -z "$(ls -A "$tmp")" ] || fail "files left in TMPDIR: $(ls -A "$tmp")"
[ "$(ls /proc/"$pid"/fd | wc -l)" -eq "$fds_before" ] || fail "descriptors grew from $fds_before to $(ls /proc/"$pid"/fd | wc -l)"
[ -z "$(temp_files "$HOME")" ] || fail "temporary files in the home directory"

close_window "$WIN"
wait_exit 20
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS after the close"
[ "$(tail -n 1 "$E2E_TMP/stdout")" = 0 ] || fail "the program's own line is not the last: $(cat "$E2E_TMP/stdout")"
