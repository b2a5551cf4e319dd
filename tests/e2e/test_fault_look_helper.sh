#!/usr/bin/env bash
# Look helpers that misbehave, each put where the program finds its tarnivo-look (beside
# a copy of the program) and wrapping or replacing the real one, with three loaded drives
# in the list and probeTimeout at 2 s:
# - one slow to start (0.08 s before it execs the real helper): every drive shows as it
#   is and nothing is reported;
# - one that dies at once, one that prints random bytes: the three paths could not be
#   looked at, which the message says with the reason; they show the invalid icon, Add of
#   another path is refused for the same reason, and Done saves the list as it was;
# - one that says it is ready and never answers: the paths did not answer, and are kept.
# However the helper behaves, it is started no more often than there are looks to make.
. "$(dirname "$0")/fault_lib.sh"
: "${TARNIVO_BUILD_DIR:?run through ctest}"
real_look=$TARNIVO_BUILD_DIR/tarnivo-look
[ -x "$real_look" ] || fail "no look helper at $real_look"
BOUND=2

start_x
a=$(make_drive cd1 loaded 1)
b=$(make_drive cd2 loaded 2)
c=$(make_drive cd3 loaded 3)
spare=$(make_drive cd4 loaded 4)
list=$(resource_file)
printf '%s\n' "$a" "$b" "$c" >"$E2E_TMP/list.before"

# wrapped_program NAME BODY: a copy of the program in a directory of its own, with the
# real holders' scan and warning window beside it and a tarnivo-look that notes each of
# its starts in $E2E_TMP/NAME.starts and then runs BODY. Prints the program's path.
wrapped_program() {
  local dir=$E2E_TMP/prog-$1
  mkdir -p "$dir"
  cp "$TARNIVO_BIN" "$dir/tarnivo"
  ln -sf "$TARNIVO_BUILD_DIR/tarnivo-holders" "$TARNIVO_BUILD_DIR/tarnivo-warning" "$dir/"
  cat >"$dir/tarnivo-look" <<EOF
#!/bin/sh
echo \$\$ >>"$E2E_TMP/$1.starts"
$2
EOF
  chmod +x "$dir/tarnivo-look"
  echo "$dir/tarnivo"
}

row_is() {  # ROW ICON LABEL
  [ "$(icon_kind "$(row_icon "$1")")" = "$2" ] && [ "$(row_label "$1")" = "$3" ]
}
expect_row() {
  wait_for 20 row_is "$@" || fail "$case: row $1 shows $(icon_kind "$(row_icon "$1")"), '$(row_label "$1")'; expected $2, '$3'"
}

starts() { cat "$E2E_TMP/$case.starts" 2>/dev/null | wc -l; }

three="$a, $b, $c"
# NAME | BODY | what the load tells | what Add of another path is told ("" for nothing) | looks
cases=(
  "slow|sleep 0.08; exec '$real_look' \"\$@\"|||6"
  "dead|kill -9 \$\$|3 paths could not be looked at (the look helper ended before it was ready) and were kept in the list: $three|$spare could not be looked at: the look helper ended before it was ready, so nothing was changed|4"
  "garbage|head -c 300 /dev/urandom|3 paths could not be looked at (the look helper answered what it may not) and were kept in the list: $three|$spare could not be looked at: the look helper answered what it may not, so nothing was changed|4"
  "mute|echo ready; exec sleep 600|3 paths did not answer within $BOUND seconds and were kept in the list: $three||3"
)

for entry in "${cases[@]}"; do
  IFS='|' read -r case body told refused looks <<<"$entry"
  note "case $case"
  cp "$E2E_TMP/list.before" "$list"
  prog=$(wrapped_program "$case" "$body")
  fault_start "$prog" -xrm "*probeTimeout: $BOUND" "${NO_LIVE[@]}"  # it counts the helpers started
  if [ -z "$told" ]; then
    wait_for 20 rows_are 3 || fail "$case: $(visible_rows) rows shown, expected 3"
    expect_row 1 loaded "$a  (Volume 1)"
    expect_row 2 loaded "$b  (Volume 2)"
    expect_row 3 loaded "$c  (Volume 3)"
    windows_are "Tarnivo message" 0 || fail "$case: a message was shown: $(drawn_texts | tail -3 | cut -d' ' -f4- | tr '\n' '|')"
  else
    expect_message $((BOUND + 20)) "$told"
    wait_for 20 rows_are 3 || fail "$case: $(visible_rows) rows shown, expected 3"
    expect_row 1 invalid "$a  (not answering)"
    expect_row 2 invalid "$b  (not answering)"
    expect_row 3 invalid "$c  (not answering)"
  fi
  if [ -n "$refused" ]; then
    add_path "$spare"
    expect_message $((BOUND + 20)) "$refused"
    wait_for 10 rows_are 3 || fail "$case: the refused Add changed the list: $(visible_rows) rows"
  fi
  done_by_key
  finish 30
  expect_done_exit
  cmp -s "$E2E_TMP/list.before" "$list" || fail "$case: Done saved $(cat -A "$list")"
  [ "$(starts)" -ge 1 ] || fail "$case: the look helper was never started"
  [ "$(starts)" -le "$looks" ] || fail "$case: the look helper was started $(starts) times for $looks looks"
  note "$case: the look helper was started $(starts) times"
done
