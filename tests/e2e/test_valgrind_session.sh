#!/usr/bin/env bash
# A short session of the built program under valgrind: 20 entries loaded, selections
# toggled, refreshes, a delete, an add, an edit, three ejects with a stand-in, the help
# and message dialogs opened and closed, then Done. No block is definitely lost from a
# call made in the program's own code.
. "$(dirname "$0")/fault_lib.sh"
command -v valgrind >/dev/null || { echo "SKIPPED: valgrind is not installed"; exit 77; }
[ -z "${TARNIVO_SANITIZED:-}" ] || { echo "SKIPPED: a sanitized program cannot run under valgrind"; exit 77; }
start_x
list=$(resource_file)
for k in $(seq 20); do
  if [ $((k % 2)) = 1 ]; then make_drive "cd$k" loaded "$k"; else make_drive "cd$k" empty; fi
done >"$list"
spare=$(make_drive spare empty)
renamed=$(make_drive renamed loaded 42)
bin=$E2E_TMP/bin
mkdir "$bin"
cat >"$bin/eject" <<'STANDIN'
#!/bin/sh
rm -f -- "$2/data" "$2/IM"
echo "$2" >>"${0%/*}/ejected"
STANDIN
chmod +x "$bin/eject"

# Valgrind runs the program some twenty times slower: every wait is generous.
PATH=$bin:$PATH FAULT_WINDOW_SECONDS=120 fault_start valgrind --leak-check=full --show-leak-kinds=definite \
  --errors-for-leak-kinds=definite --num-callers=40 --fullpath-after= --log-file="$E2E_TMP/valgrind.log" \
  "$TARNIVO_BIN"
tall_window
wait_for 120 rows_shown 20 || fail "$(fault_rows | wc -l) rows shown, not 20"

# Toggles and refreshes.
for k in 1 2 3 2; do click_entry "$k"; done
menu e r
menu e r
# Delete rows 1 and 3, then add one.
menu e d
wait_for 60 rows_shown 18 || fail "delete: $(fault_rows | wc -l) rows"
add_path "$spare"
wait_for 60 rows_shown 19 || fail "add: $(fault_rows | wc -l) rows"
# Edit with nothing selected is refused in the message dialog; then row 2 is edited.
menu e e
expect_message 60
click_entry 2
menu e e
edit=$(find_window "Edit Path" 60) || fail "no Edit Path dialog"
xdotool windowfocus --sync "$edit" 2>/dev/null || true
# shellcheck disable=SC2046
xdotool key --delay 1 $(yes BackSpace | head -n 200) $(yes Delete | head -n 200)
xdotool type --delay 2 -- "$renamed"
xdotool key Return
wait_for 60 window_gone "$edit" || fail "the Edit Path dialog stayed open"
# Three ejects of loaded drives: row 2 (edited) unselected, rows 3, 5, 7 hold cd5, cd7,
# cd9 after the delete.
for k in 2 3 5 7; do click_entry "$k"; done
click_button Eject
wait_for 120 bash -c "[ \$(wc -l <'$bin/ejected' 2>/dev/null || echo 0) -ge 3 ]" || fail "the three ejects did not run"
# The help dialog, twice.
for k in 1 2; do
  menu h a
  help=$(find_window "Tarnivo HELP" 60) || fail "no help dialog"
  press_ok "$help"
done
done_by_key
finish 240
expect_done_exit
[ "$DIALOGS" -eq 0 ] || fail "Done showed a message: $(cat "$E2E_TMP/stderr")"
grep -qxF "$renamed" "$list" || fail "the edit did not reach the list: $(cat "$list")"
grep -qxF "$spare" "$list" || fail "the add did not reach the list"
[ "$(wc -l <"$bin/ejected")" -eq 3 ] || fail "eject ran $(wc -l <"$bin/ejected") times"

# Definitely lost blocks, and those allocated under a frame of the program's own sources.
log=$E2E_TMP/valgrind.log
grep -q "LEAK SUMMARY\|All heap blocks were freed" "$log" || fail "valgrind did not report: $(tail -20 "$log")"
src=$TARNIVO_SOURCE_DIR
awk -v src="$src" '
  /are definitely lost in loss record/ { inrec = 1; rec = $0; ours = 0; next }
  inrec && /^==[0-9]+== *$/ { if (ours && !toolkit) print rec "\n"; inrec = 0; toolkit = 0; next }
  # The toolkit keeps what it reads for an editres request (the tests sync through
  # editres), whatever the program does: the same block the sanitizer build suppresses.
  inrec && /XGetWindowProperty/ { toolkit = 1 }
  inrec { rec = rec "\n" $0
          if (index($0, src "/app/") || index($0, src "/entries/") || index($0, src "/drive/") ||
              index($0, src "/ui/") || index($0, src "/include/")) ours = 1 }
' "$log" >"$E2E_TMP/ours.txt"
note "valgrind: $(grep -E 'definitely lost:|ERROR SUMMARY' "$log" | sed 's/^==[0-9]*== *//' | tr '\n' ' ')"
[ ! -s "$E2E_TMP/ours.txt" ] || fail "blocks definitely lost from the program's own code:
$(head -c 6000 "$E2E_TMP/ours.txt")"
