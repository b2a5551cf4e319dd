# Helpers of the end-to-end tests that run the program against remote hosts on the
# network rig (netrig.sh, which it sources): the program started with its output in pipes,
# as a host application reads it; rows, messages and the program's own processes read
# from outside; waits with deadlines that a dead host cannot stretch.
. "$(dirname "${BASH_SOURCE[0]}")/netrig.sh"

# start_piped ARGS...: like start_tarnivo, but standard output and standard error are
# pipes, each copied by a reader to $E2E_TMP/stdout (stderr), which leaves
# $E2E_TMP/stdout.eof (stderr.eof) once its pipe has reached its end: once no process,
# the program or a child of it, holds the writing end any more.
start_piped() {
  trace_mark
  TRACE_START=$TRACE_MARK
  local f
  # named pipes, so that the readers are this shell's children, not the program's
  for f in stdout stderr; do
    rm -f "$E2E_TMP/$f.eof" "$E2E_TMP/$f.pipe"
    mkfifo "$E2E_TMP/$f.pipe"
    { cat <"$E2E_TMP/$f.pipe" >"$E2E_TMP/$f"; : >"$E2E_TMP/$f.eof"; } &
    E2E_PIDS+=($!)
  done
  DISPLAY=${E2E_APP_DISPLAY:-$DISPLAY} TARNIVO=${TARNIVO-1} "$TARNIVO_BIN" "$@" \
    >"$E2E_TMP/stdout.pipe" 2>"$E2E_TMP/stderr.pipe" &
  TARNIVO_PID=$!
  E2E_PIDS+=($TARNIVO_PID)
  WIN=$(find_window Tarnivo 20) || fail "no Tarnivo window; stderr: $(head -c 2000 "$E2E_TMP/stderr" 2>/dev/null)"
}

# pipes_closed: both readers of start_piped saw the end of their pipe.
pipes_closed() { [ -e "$E2E_TMP/stdout.eof" ] && [ -e "$E2E_TMP/stderr.eof" ]; }

# ended_in_time WHAT SECONDS: the program has ended and its status is collected (EXIT_STATUS)
# within SECONDS, and its output pipes are closed; notes how long it took from T0.
ended_in_time() {
  wait_exit "$2"
  wait_for "$2" pipes_closed || fail "$1: the program ended, but its output pipes are still held open"
  note "$1: the program ended and closed its pipes $(( $(now_ms) - T0 )) ms after the click"
}

# The program answers: its event loop serves the widget-tree request within 2 s.
answers() { XWIDGET_TIMEOUT=2 "$XWIDGET" "$WIN" tree >/dev/null 2>&1; }

# row_is ROW ICON LABEL: the row shows that icon and that text.
row_is() { [ "$(icon_kind "$(row_icon "$1")")" = "$2" ] && [ "$(row_label "$1")" = "$3" ]; }
# rows_show ROW ICON LABEL ...: every row given shows what it should.
rows_show() {
  while [ $# -ge 3 ]; do row_is "$1" "$2" "$3" || return 1; shift 3; done
}
# expect_rows SECONDS ROW ICON LABEL ...: waits until they all do, else fails naming the
# first row that does not.
expect_rows() {
  local limit=$1; shift
  wait_for "$limit" rows_show "$@" && return 0
  while [ $# -ge 3 ]; do
    row_is "$1" "$2" "$3" ||
      fail "row $1 shows $(icon_kind "$(row_icon "$1")") '$(row_label "$1")', expected $2 '$3'"
    shift 3
  done
}

# Messages: the message dialog's texts containing a fragment (the program's own wording
# around it is its choice).
drawn_lines() { drawn_texts "$@" | cut -d' ' -f4-; }
has_drawn_containing() { drawn_lines | grep -F -- "$1" >/dev/null; }
# message_window FRAGMENT: the window in which the last text containing FRAGMENT was drawn.
message_window() {
  drawn_texts | awk -v f="$1" '{ s = $0; sub(/^[^ ]+ [^ ]+ [^ ]+ /, "", s); if (index(s, f)) w = $1 } END { if (w == "") exit 1; print w }'
}
# last_line_with FRAGMENT: the number (in drawn_texts) of the last text containing it, or 0.
last_line_with() { drawn_lines | awk -v f="$1" 'index($0, f) { n = NR } END { print n + 0 }'; }

# dismiss_message FRAGMENT: the message dialog is closed with its OK button.
dismiss_message() {
  local dialog w
  dialog=$(find_window "Tarnivo message" 20) || fail "no message dialog"
  w=$(message_window "$1") || fail "no message containing '$1'"
  click_text OK "$w"
  wait_for 20 window_unmapped "$dialog" || fail "OK did not close the message dialog"
}

refresh() { focus_window "$WIN"; key_menu e r; }

# descendants PID: every process below PID, children first.
descendants() {
  local c
  for c in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    echo "$c"
    descendants "$c"
  done
}
# usage PID: "CHILDREN THREADS DESCRIPTORS" of the program: its live descendants (not
# zombies), its threads and its open descriptors, read from /proc.
usage() {
  local kids=0 c threads fds
  for c in $(descendants "$1"); do netrig_ended "$c" || kids=$((kids + 1)); done
  threads=$(ls /proc/"$1"/task | wc -l)
  fds=$(ls /proc/"$1"/fd | wc -l)
  echo "$kids $threads $fds"
}
# describe_descendants PID: a line for each process below PID, for a failure message.
describe_descendants() {
  local c
  for c in $(descendants "$1"); do ps -o pid=,stat=,wchan:20=,args= -p "$c" || true; done
}

# make_remote_eject: $E2E_TMP/bin/remote-eject HOST DIR, the command a remoteEject template
# such as "remote-eject %h %q" runs: it notes what it was asked in $REMOTE_LOG, then runs
# the host's eject over ssh from the rig's client side, as a site's template would (%q:
# the directory quoted for the shell on the other side).
make_remote_eject() {
  mkdir -p "$E2E_TMP/bin"
  REMOTE_LOG="$E2E_TMP/remote-eject.log"
  : >"$REMOTE_LOG"
  {
    echo '#!/bin/sh'
    echo "printf '%s\\n' \"\$*\" >>'$REMOTE_LOG'"
    printf 'exec'; printf " '%s'" "${NETRIG_SSH[@]}"; echo ' -o ConnectTimeout=5 "$1" eject -- "$2"'
  } >"$E2E_TMP/bin/remote-eject"
  chmod +x "$E2E_TMP/bin/remote-eject"
}
