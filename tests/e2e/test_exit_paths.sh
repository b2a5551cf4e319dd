#!/usr/bin/env bash
# Every way out, from the mouse and from the keyboard, after the first entry was deleted
# in the window: Done, File > Exit and Ctrl+C print 7, exit 7 and write the list that is
# shown; Cancel prints 0, exits 0 and leaves the file byte for byte as it was.
. "$(dirname "$0")/lib.sh"
start_x
kept=$(make_drive cd1 loaded 4)
dropped=$(make_drive cd2 empty)
printf '  %s with words\n%s\n' "$dropped" "$kept" >"$(resource_file)"
cp "$(resource_file)" "$E2E_TMP/original"
printf '%s\n' "$kept" >"$E2E_TMP/saved"

# how                  status  file afterwards
cases=(
  "done-mouse          7       saved"
  "done-keyboard       7       saved"
  "exit-mouse          7       saved"
  "exit-keyboard       7       saved"
  "ctrl-c              7       saved"
  "cancel-mouse        0       original"
  "cancel-keyboard     0       original"
)

leave() {
  case $1 in
    done-mouse)      click_widget '*buttonArea.Done' ;;
    done-keyboard)   focus_window "$WIN"; tab_to Done; press space ;;
    exit-mouse)      menu_click File Exit ;;
    exit-keyboard)   focus_window "$WIN"; key_menu f e ;;
    ctrl-c)          focus_window "$WIN"; press ctrl+c ;;
    cancel-mouse)    click_widget '*buttonArea.Cancel' ;;
    cancel-keyboard) focus_window "$WIN"; tab_to Cancel; press Return ;;
  esac
}

for c in "${cases[@]}"; do
  read -r how status file <<<"$c"
  note "$how"
  cp "$E2E_TMP/original" "$(resource_file)"
  start_tarnivo
  wait_for 20 rows_are 2 || fail "$how: $(visible_rows) rows shown, expected 2"
  click_widget '*mainrc.ctr.pb' 1
  focus_window "$WIN"
  key_menu e d
  wait_for 20 rows_are 1 || fail "$how: Delete Selected left $(visible_rows) rows"
  [ "$(row_label 1)" = "$kept  (Volume 4)" ] || fail "$how: row 1 shows '$(row_label 1)'"
  leave "$how"
  wait_exit 20
  [ "$EXIT_STATUS" = "$status" ] || fail "$how: exit status $EXIT_STATUS, expected $status"
  [ "$(cat "$E2E_TMP/stdout")" = "$status" ] || fail "$how: stdout '$(cat "$E2E_TMP/stdout")', expected $status"
  cmp -s "$E2E_TMP/$file" "$(resource_file)" || fail "$how: the file holds $(cat "$(resource_file)"), expected the $file list"
done
