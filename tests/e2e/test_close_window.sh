#!/usr/bin/env bash
# The window manager's close prints 0, exits 0 and leaves the list byte for byte as it was.
. "$(dirname "$0")/lib.sh"
start_x
drive=$(make_drive cd1 loaded 3)
printf '%s\n  %s trailing words\n' "$drive" "$drive" >"$(resource_file)"
cp "$(resource_file)" "$E2E_TMP/before"
start_tarnivo
close_window "$WIN"
wait_exit 20
[ "$EXIT_STATUS" = 0 ] || fail "exit status $EXIT_STATUS, expected 0"
[ "$(cat "$E2E_TMP/stdout")" = 0 ] || fail "stdout: $(cat "$E2E_TMP/stdout")"
cmp -s "$E2E_TMP/before" "$(resource_file)" || fail "the resource file changed"
