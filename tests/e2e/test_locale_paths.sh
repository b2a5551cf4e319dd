#!/usr/bin/env bash
# Paths beyond ASCII in a UTF-8 locale (one made with localedef, as a user's would be): a
# directory named in UTF-8 shows as its letters in the list and in messages, can be typed
# into Add Path, and reaches the listing, eject and the resource file as the bytes that
# name it; a path whose bytes are no UTF-8 (a Latin-1 name) shows escaped as \xHH, and
# keeps its bytes through an unchanged Edit Path and the save.
. "$(dirname "$0")/lib.sh"

locales=$E2E_TMP/locales
mkdir "$locales"
localedef -i de_DE -f UTF-8 "$locales/de_DE.UTF-8" 2>/dev/null || true
LOCPATH=$locales LC_ALL=de_DE.UTF-8 locale charmap 2>/dev/null | grep -qx UTF-8 ||
  { echo "SKIPPED: no UTF-8 locale could be made here (is the locales package installed?)"; exit 77; }
export LOCPATH=$locales LC_ALL=de_DE.UTF-8

start_x
# A keyboard with the letter é, as a French one has: xdotool would otherwise map it onto a
# spare key for each keystroke, and a key pressed right after such a change may be lost.
xmodmap -e "keycode 248 = eacute Eacute"
mkdir -p "$E2E_TMP/bin"
cat >"$E2E_TMP/bin/eject" <<'STAND_IN'
#!/bin/sh
printf '%s\n' "$*" >>"$EJECT_LOG"
find "$2" -mindepth 1 -delete
STAND_IN
chmod +x "$E2E_TMP/bin/eject"
export EJECT_LOG="$E2E_TMP/eject.log" PATH="$E2E_TMP/bin:$PATH"
: >"$EJECT_LOG"

utf=$(make_drive "Données-été" loaded 4)
latin="$HOME/caf$(printf '\351')"
mkdir "$latin"
plain=$(make_drive cd1 empty)
printf '%s\n' "$latin" "$plain" >"$(resource_file)"
start_tarnivo
wait_for 20 rows_are 2 || fail "$(visible_rows) rows shown, expected 2"

# What a window shows, from the trace: a font set draws a label a character at a time, so
# the characters drawn in the window since the mark, in order; the trace writes a byte
# above 127 of the font's encoding in octal (é is \351 in the ISO 8859-1 font).
drawn_run() { drawn_texts "$1" | cut -d' ' -f4- | tr -d '\n'; }
shows() {  # WINDOW TEXT: the window's latest drawing ends with TEXT
  local run
  run=$(TRACE_SINCE=${TRACE_SINCE:-$TRACE_START} drawn_run "$1")
  [ "${run%"$2"}" != "$run" ]
}
wait_for 20 shows "$(row_path 1)" "$HOME/caf\\xE9" ||
  fail "row 1 shows '$(TRACE_SINCE=$TRACE_START drawn_run "$(row_path 1)" | tail -c 60)', expected the Latin-1 letter as \\xE9"

# Typed into Add Path: the listing finds the directory, the row shows its letters.
click_widget '*buttonArea.Add...'
dialog=$(find_window "Add Path" 20) || fail "no Add Path dialog"
focus_window "$dialog"
type_text "$utf"
press Return
wait_for 20 window_unmapped "$dialog" || fail "OK did not close the Add Path dialog"
wait_for 20 rows_are 3 ||
  fail "the typed path was not added (message: '$(drawn_run "$(widget_window '*message_popup.message')" | tail -c 80)')"
wait_for 20 shows "$(row_path 3)" "$HOME/Donn\\351es-\\351t\\351  (Volume 4)" ||
  fail "row 3 shows '$(TRACE_SINCE=$TRACE_START drawn_run "$(row_path 3)" | tail -c 60)'"

# A message names such a path with its letters too.
trace_mark
click_widget '*buttonArea.Add...'
dialog=$(find_window "Add Path" 20) || fail "no Add Path dialog"
focus_window "$dialog"
replace_text "$HOME/Données-été-2"
press Return
message=$(find_window "Tarnivo message" 20) || fail "no message for a path that does not exist"
TRACE_SINCE=$TRACE_MARK wait_for 20 eval 'drawn_texts | cut -d" " -f4- | tr -d "\n" | grep -F -- "Donn\\351es-\\351t\\351-2 is Not a valid DIRECTORY path" >/dev/null' ||
  fail "the message does not show the path's letters: $(TRACE_SINCE=$TRACE_MARK drawn_texts | cut -d" " -f4- | tr -d "\n" | tail -c 300)"
focus_window "$message"
press Return
wait_for 20 window_unmapped "$message" || fail "Return did not close the message"

# Edit Path on the Latin-1 entry, OK without a change: the entry keeps its bytes (no
# message, no change of row 1).
# (The menus by their mnemonics: in font sets their titles too are drawn a character at a
# time, which the text helpers do not piece together.)
click_widget '*mainrc.ctr.path' 1
focus_window "$WIN"
key_menu e e
dialog=$(find_window "Edit Path" 20) || fail "no Edit Path dialog"
focus_window "$dialog"
press Return
wait_for 20 window_unmapped "$dialog" || fail "OK did not close the Edit Path dialog"
app_sync
[ "$(count_windows "Tarnivo message")" = 0 ] || fail "an unchanged Edit Path was refused"
click_widget '*mainrc.ctr.path' 1

# Eject gets the bytes that name the directory.
click_widget '*mainrc.ctr.path' 3
click_widget '*buttonArea.Eject'
wait_for 20 grep -qxF -- "-- $utf" "$EJECT_LOG" || fail "eject was not given the path's bytes: $(od -c "$EJECT_LOG" | head -5)"

# Done saves every path as the bytes it was read or typed as.
click_widget '*buttonArea.Done'
wait_exit 20
[ "$EXIT_STATUS" = 7 ] || fail "exit status $EXIT_STATUS after Done"
printf '%s\n' "$latin" "$plain" "$utf" >"$E2E_TMP/expected"
cmp -s "$E2E_TMP/expected" "$(resource_file)" || fail "the saved list: $(od -c "$(resource_file)" | head -8)"
