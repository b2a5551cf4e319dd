#!/usr/bin/env bash
# The look helper kept between commands: with three loaded drives, the helper that reads
# their volume files at loading stays running, and three Refreshes and a click start no
# other, each showing the volume numbers the files hold at that moment. Killed, it is
# replaced by the next Refresh, which shows every drive as it is and reports nothing. What
# each helper writes to its standard error reaches the program's, and no helper outlives
# the program.
. "$(dirname "$0")/fault_lib.sh"
: "${TARNIVO_BUILD_DIR:?run through ctest}"
real_look=$TARNIVO_BUILD_DIR/tarnivo-look
[ -x "$real_look" ] || fail "no look helper at $real_look"

start_x
for k in 1 2 3; do make_drive "cd$k" loaded "$k" >/dev/null; done
for k in 1 2 3; do echo "$HOME/cd$k"; done >"$(resource_file)"

# A copy of the program beside a tarnivo-look that notes its pid and says so on its
# standard error, then becomes the real helper.
dir=$E2E_TMP/prog
mkdir -p "$dir"
cp "$TARNIVO_BIN" "$dir/tarnivo"
ln -sf "$TARNIVO_BUILD_DIR/tarnivo-holders" "$TARNIVO_BUILD_DIR/tarnivo-warning" "$dir/"
cat >"$dir/tarnivo-look" <<EOS
#!/bin/sh
echo \$\$ >>"$E2E_TMP/starts"
echo "look helper \$\$ here" >&2
exec '$real_look' "\$@"
EOS
chmod +x "$dir/tarnivo-look"
starts() { cat "$E2E_TMP/starts" 2>/dev/null | wc -l; }

row_is() {  # ROW ICON LABEL
  [ "$(icon_kind "$(row_icon "$1")")" = "$2" ] && [ "$(row_label "$1")" = "$3" ]
}
# volumes_shown V1 V2 V3
volumes_shown() {
  local k v
  k=0
  for v in "$@"; do
    k=$((k + 1))
    wait_for 20 row_is "$k" loaded "$HOME/cd$k  (Volume $v)" ||
      fail "$what: row $k shows $(icon_kind "$(row_icon "$k")"), '$(row_label "$k")'; expected volume $v"
  done
}
set_volumes() {
  local k=0 v
  for v in "$@"; do
    k=$((k + 1))
    printf '%s' "$v" >"$HOME/cd$k/IM"
  done
}

fault_start "$dir/tarnivo" "${NO_LIVE[@]}"
what="loading"
wait_for 20 rows_are 3 || fail "$(visible_rows) rows shown, expected 3"
volumes_shown 1 2 3
loaded=$(starts)
note "helpers started by the load: $loaded"

for round in 1 2 3; do
  what="refresh $round"
  set_volumes "${round}1" "${round}2" "${round}3"
  menu e r
  volumes_shown "${round}1" "${round}2" "${round}3"
done
what="a click"
set_volumes 41 32 33
click_entry 1
volumes_shown 41 32 33
[ "$(starts)" = "$loaded" ] || fail "three Refreshes and a click started $(( $(starts) - loaded )) helpers"

what="a refresh after the helper was killed"
kill -KILL "$(tail -n 1 "$E2E_TMP/starts")"
set_volumes 51 52 53
menu e r
volumes_shown 51 52 53
[ "$(starts)" = $((loaded + 1)) ] || fail "$(( $(starts) - loaded )) helpers were started after the kill, expected 1"
windows_are "Tarnivo message" 0 || fail "a message was shown: $(drawn_texts | tail -3 | cut -d' ' -f4- | tr '\n' '|')"

done_by_key
finish 30
expect_done_exit
[ "$(grep -c '^look helper [0-9]* here$' "$E2E_TMP/stderr")" = "$(starts)" ] ||
  fail "the helpers' errors were not relayed: $(cat "$E2E_TMP/stderr")"
for pid in $(cat "$E2E_TMP/starts"); do
  wait_for 5 bash -c "! kill -0 $pid" || fail "the look helper $pid outlived the program"
done
