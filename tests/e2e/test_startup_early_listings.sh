# The listings of the list's lines start before the main window is mapped, beside their read
# tests, and the refresh that ends the load uses them: each entry's drive is listed once in
# the start-up. A line that the load refuses has its listing's words held back: nothing of
# them reaches standard error. The program runs under strace -f, whose one log orders the
# listings' execve against the program's writes to its X connection: the MapWindow request
# of the main window is found there by its bytes.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

command -v strace >/dev/null || { echo "SKIPPED: strace is not installed"; exit 77; }
if [ -n "${TARNIVO_SANITIZED:-}" ]; then export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"; fi

start_x

full=$(make_drive full loaded 4)
empty=$(make_drive empty empty)
refused="$HOME/no-such-drive"
printf '%s\n' "$full" "$refused" "$empty" >"$(resource_file)"

log="$E2E_TMP/strace.log"
TARNIVO_WRAPPER=(strace -f -qq -o "$log" -e trace=execve,writev,write -e signal=SIGWINCH -xx -s 1000000)
start_tarnivo "${NO_LIVE[@]}"
wait_drawn 20 "$full  (Volume 4)" || fail "the loaded drive's volume was not shown"
app_sync
# The refused line's listing said "cannot access": held back, it reached nobody.
if grep -F 'cannot access' "$E2E_TMP/stderr" >/dev/null; then
  fail "the refused line's listing spoke: $(cat "$E2E_TMP/stderr")"
fi
# The refusal itself is told as before.
has_drawn "1 invalid path(s) found in resource file" || fail "the refused line was not counted"
has_drawn "Path $refused does not exist" || fail "the refused line's message was not shown"

# A signal the program ignores marks, in the trace, the end of the start-up; then a
# refresh, which lists every entry anew.
program=$(cat /proc/"$TARNIVO_PID"/task/*/children)
kill -WINCH "$program"
press Return  # the refusal's message, OK
focus_window "$WIN"
trace_mark
key_menu e r
wait_drawn 20 "$full  (Volume 4)" || fail "the refresh did not show the loaded drive"
close_window "$WIN"
wait_exit 20  # strace has written its whole log

# The MapWindow request of the main window: opcode 8, a byte of padding, length 2, then
# its id, least significant byte first (the proxy passes the program's byte order on).
id=$(printf '%08x' "$((WIN))")
map='\\x08\\x..\\x02\\x00\\x'${id:6:2}'\\x'${id:4:2}'\\x'${id:2:2}'\\x'${id:0:2}
map_line=$(grep -n -m 1 -- "$map" "$log" | cut -d: -f1 || true)
[ -n "$map_line" ] || fail "no MapWindow of the main window ($WIN) in the trace"
mark_line=$(grep -n -m 1 -- '--- SIGWINCH' "$log" | cut -d: -f1 || true)
[ -n "$mark_line" ] || fail "the end of the start-up is not marked in the trace"
# Every string of the trace is in hex (-xx): hex TEXT gives TEXT as grep finds it there.
hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n' | sed 's/../\\\\x&/g'; }
listed() { grep -n "execve(\"$(hex /usr/bin/ls)\", \[.*\"$(hex --)\", \"$(hex "$1")\"\]" "$log" | cut -d: -f1; }
for path in "$full" "$empty" "$refused"; do
  lines=$(listed "$path")
  early=$(echo "$lines" | awk -v m="$mark_line" '$1 < m' | grep -c . || true)
  later=$(echo "$lines" | awk -v m="$mark_line" '$1 > m' | grep -c . || true)
  [ "$early" = 1 ] || fail "$path was listed $early time(s) during the start-up, not once"
  [ "$(echo "$lines" | head -n 1)" -lt "$map_line" ] || fail "the listing of $path started after the main window was mapped"
  if [ "$path" = "$refused" ]; then want=0; else want=1; fi
  [ "$later" = "$want" ] || fail "$path was listed $later time(s) by the refresh after the start-up, not $want"
done
[ "$EXIT_STATUS" = 0 ] || fail "the close ended the program with $EXIT_STATUS"
