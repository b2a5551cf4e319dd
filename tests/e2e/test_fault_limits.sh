#!/usr/bin/env bash
# Short of descriptors or processes, the program's children wait for one another: with
# at most 20 open files and a full list of 20 loaded drives, and as a user who may run
# only three processes at once with six, every drive shows as it is (its loaded icon and
# volume) and nothing is reported.
. "$(dirname "$0")/fault_lib.sh"
command -v prlimit >/dev/null || { echo "SKIPPED: prlimit is missing (util-linux)"; exit 77; }
start_x

row_is() {  # ROW ICON LABEL
  [ "$(icon_kind "$(row_icon "$1")")" = "$2" ] && [ "$(row_label "$1")" = "$3" ]
}

# all_loaded N: rows 1 to N show drive K loaded with volume K.
all_loaded() {
  local k
  wait_for 30 rows_are "$1" || fail "$what: $(visible_rows) rows shown, expected $1"
  for k in $(seq "$1"); do
    wait_for 20 row_is "$k" loaded "$HOME/cd$k  (Volume $k)" ||
      fail "$what: row $k shows $(icon_kind "$(row_icon "$k")"), '$(row_label "$k")'"
  done
  windows_are "Tarnivo message" 0 || fail "$what: a message was shown: $(drawn_texts | tail -3 | cut -d' ' -f4- | tr '\n' '|')"
}

for k in $(seq 20); do make_drive "cd$k" loaded "$k" >/dev/null; done

# ---- 20 open files -----------------------------------------------------------------------
what="20 open files"
for k in $(seq 20); do echo "$HOME/cd$k"; done >"$(resource_file)"
fault_start prlimit --nofile=20 "$TARNIVO_BIN"
tall_window
all_loaded 20
done_by_key
finish 30
expect_done_exit

# ---- three processes -----------------------------------------------------------------------
# RLIMIT_NPROC counts every process of the real user. Other tests run as nobody at the same
# time, so the count is that of a user of its own, who has none.
if [ "$(id -u)" != 0 ]; then echo "SKIPPED: running as another user needs root"; exit 77; fi
uid=
for candidate in $(shuf -i 61000-64999 -n 50); do
  if ! getent passwd "$candidate" >/dev/null && [ -z "$(ps -L -u "$candidate" -o pid= 2>/dev/null)" ]; then
    uid=$candidate
    break
  fi
done
[ -n "$uid" ] || fail "no free user id"
what="three processes"
open_to_nobody
home=$E2E_TMP/limited
mkdir -p "$home"
chown "$uid:$uid" "$home"
for k in $(seq 6); do echo "$HOME/cd$k"; done >"$home/.tarnivoresource"
chown "$uid:$uid" "$home/.tarnivoresource"
# The sanitizers' leak check needs a thread of its own at the exit, which the limit can
# deny while the killed look helper is not yet collected: it goes without it here.
leak_check=${ASAN_OPTIONS:-}
[ -z "${TARNIVO_SANITIZED:-}" ] || leak_check+=:detect_leaks=0
HOME=$home ASAN_OPTIONS=$leak_check fault_start setpriv --reuid="$uid" --regid="$uid" --clear-groups prlimit --nproc=3 "$TARNIVO_BIN"
all_loaded 6
done_by_key
finish 30
expect_done_exit
