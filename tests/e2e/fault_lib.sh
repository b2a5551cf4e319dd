# Helpers of the fault and bad-input tests, on top of lib.sh: the program started under
# another command (setpriv, strace, valgrind, env), the message dialog answered, Done by
# the keyboard, and clicks on entry rows and action buttons found in the window tree.
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# Root ignores file permissions: permission cases run as this user.
AS_NOBODY=(setpriv --reuid=nobody --regid=nogroup --clear-groups)

# fault_start COMMAND...: like start_tarnivo, but COMMAND names the program itself
# ("$TARNIVO_BIN" or a wrapper around it). FAULT_WINDOW_SECONDS bounds the wait for the
# main window: a start-up that hangs fails here. The program draws on the traced display,
# so that has_drawn and status_text read what it tells the user.
fault_start() {
  trace_mark
  TRACE_START=$TRACE_MARK
  # A sanitized program under strace goes without the leak check, which cannot stop the
  # threads of a traced process.
  local asan=${ASAN_OPTIONS:-} word
  for word in "$@"; do
    [ "$word" != "$TARNIVO_BIN" ] || break
    if [ -n "${TARNIVO_SANITIZED:-}" ] && [ "${word##*/}" = strace ]; then asan+=:detect_leaks=0; fi
  done
  ASAN_OPTIONS=$asan DISPLAY=${E2E_APP_DISPLAY:-$DISPLAY} TARNIVO=${TARNIVO-1} "$@" >"$E2E_TMP/stdout" 2>"$E2E_TMP/stderr" &
  TARNIVO_PID=$!
  E2E_PIDS+=($TARNIVO_PID)
  ADD_FIELD_LENGTH=0
  WIN=$(find_window Tarnivo "${FAULT_WINDOW_SECONDS:-20}") ||
    fail "no Tarnivo window; stderr: $(head -c 2000 "$E2E_TMP/stderr")"
}

# open_to_nobody: the scratch directories and the traced display's socket opened to the
# user nobody.
open_to_nobody() {
  chmod 755 "$E2E_TMP" "$E2E_TMP/home"
  [ -z "${E2E_APP_DISPLAY:-}" ] || chmod 777 "/tmp/.X11-unix/X${E2E_APP_DISPLAY#:}"
}

# nobody_home DIR: a home directory that the user nobody owns.
nobody_home() {
  open_to_nobody
  mkdir -p "$1"
  chown nobody:nogroup "$1"
}

window_gone() { ! xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

# message_dialog [SECONDS]: the id of the mapped "Tarnivo message" dialog.
message_dialog() { find_window "Tarnivo message" "${1:-20}"; }

# press_ok DIALOG: Return on the dialog's default button, OK; waits until it is unmapped.
press_ok() {
  local tries
  for tries in 1 2 3; do
    xdotool windowfocus --sync "$1" key Return 2>/dev/null || true
    wait_for 5 window_gone "$1" && return 0
  done
  fail "the dialog $1 did not close on OK"
}

# expect_message [SECONDS [TEXT]]: a message dialog is shown (with TEXT as one of its
# lines); answers it with OK.
expect_message() {
  local m
  m=$(message_dialog "${1:-20}") || fail "no Tarnivo message dialog was shown"
  if [ $# -ge 2 ]; then
    wait_drawn 10 "$2" || fail "the message dialog does not say: $2 (drawn: $(drawn_texts | tail -5 | cut -d' ' -f4-))"
  fi
  press_ok "$m"
}

# user_told LINE: the program drew LINE (a line of a message, the status line) since it started.
user_told() { has_drawn "$1" || fail "the user was not told: $1 (last drawn: $(drawn_texts | tail -3 | cut -d' ' -f4- | tr '\n' '|'))"; }

# done_by_key: Done through its accelerator, File > Exit's Ctrl+C.
done_by_key() {
  xdotool windowfocus --sync "$WIN" 2>/dev/null || true
  xdotool key ctrl+c
}

# finish [SECONDS]: waits for the end, answering with OK every message dialog shown on the
# way (a failed save waits for it); sets EXIT_STATUS and DIALOGS (how many were answered).
finish() {
  local limit=${1:-30} m
  local end=$(( $(date +%s%N) + limit * 1000000000 ))
  DIALOGS=0
  while kill -0 "$TARNIVO_PID" 2>/dev/null; do
    if m=$(message_dialog 0); then
      press_ok "$m"
      DIALOGS=$((DIALOGS + 1))
    fi
    [ "$(date +%s%N)" -lt "$end" ] || fail "Tarnivo did not end within $limit s (dialogs answered: $DIALOGS)"
    sleep 0.05
  done
  wait_exit 5
}

# expect_done_exit: after Done, status 7 printed and returned.
expect_done_exit() {
  [ "$EXIT_STATUS" = 7 ] || fail "exit status $EXIT_STATUS, expected 7; stderr: $(head -c 2000 "$E2E_TMP/stderr")"
  [ "$(cat "$E2E_TMP/stdout")" = 7 ] || fail "standard output: '$(cat "$E2E_TMP/stdout")', expected 7"
}

# temp_files DIR: the temporary files of a save left in DIR.
temp_files() { find "$1" -maxdepth 1 -name '.tarnivoresource.??????' -printf '%f\n'; }

# The window tree of the main window: a row of the list is a window with exactly two
# children, the icon on the left and the path; the action buttons are the children of the
# one window that has four. Positions are absolute, as xdotool wants them.

# tree_children COUNT: "ID W H ABSX ABSY" of every child of the windows with COUNT children.
tree_children() {
  xwininfo -tree -id "$WIN" | awk -v count="$1" '
    /^ *0x[0-9a-f]+ / {
      if (left > 0) {
        split($(NF-1), g, "[x+]"); split(substr($NF, 2), a, "+")
        print parent, $1, g[1], g[2], a[1], a[2]
        left--
        next
      }
      last = $1
      next
    }
    # The window itself (its children are the main form and the watch window) is no row.
    $0 ~ "^ *" count " child(ren)?:" && last != "" { parent = last; left = count }'
}

# fault_rows: "X Y" of the centre of each mapped row's icon, top to bottom.
fault_rows() {
  local row id w h x y
  tree_children 2 | sort -k1,1 -k5n | awk '$1 != seen { seen = $1; print }' |
  while read -r row id w h x y; do
    xwininfo -id "$row" | grep -q 'Map State: IsViewable' || continue
    echo "$((x + w / 2)) $((y + h / 2))"
  done | sort -n -k2
}

# click_entry K: clicks the icon of row K (from 1), which toggles its selection. (No
# --sync on the move: it waits for a motion that never comes when the pointer is there.)
# Each click waits for the program to have handled it: while a slow look runs (under
# valgrind, say) the watch window takes the clicks over the main window, as a user's.
click_entry() {
  local xy
  xy=$(fault_rows | sed -n "$1p")
  [ -n "$xy" ] || fail "no row $1 on the screen"
  XWIDGET_TIMEOUT=25 app_sync
  # shellcheck disable=SC2086
  xdotool mousemove $xy click 1
  XWIDGET_TIMEOUT=25 app_sync
}

# click_button NAME: one of the action area's buttons Add..., Eject, Cancel, Done.
click_button() {
  local k xy
  case $1 in Add*) k=1 ;; Eject) k=2 ;; Cancel) k=3 ;; Done) k=4 ;; *) fail "no button $1" ;; esac
  xy=$(tree_children 4 | awk '{ print $5 + int($3 / 2), $6 + int($4 / 2) }' | sort -n -k1 | sed -n "${k}p")
  [ -n "$xy" ] || fail "no action area in the window tree"
  XWIDGET_TIMEOUT=25 app_sync
  # shellcheck disable=SC2086
  xdotool mousemove $xy click 1
  XWIDGET_TIMEOUT=25 app_sync
}

# menu MNEMONIC ITEM-KEY: a menu item by its mnemonics (the second key is often lost when
# both go in one xdotool call).
menu() {
  XWIDGET_TIMEOUT=25 app_sync
  xdotool windowfocus --sync "$WIN" 2>/dev/null || true
  xdotool keydown Alt_L
  xdotool key "$1"
  xdotool keyup Alt_L
  xdotool key "$2"
  XWIDGET_TIMEOUT=25 app_sync
}

# rows_shown N: true when exactly N rows of the list are on the screen.
rows_shown() { [ "$(fault_rows | wc -l)" -eq "$1" ]; }

# add_path PATH: Add..., the path typed into the Add Path dialog in place of its text, OK.
ADD_FIELD_LENGTH=0
add_path() {
  local d
  click_button Add
  d=$(find_window "Add Path" 30) || fail "no Add Path dialog"
  xdotool windowfocus --sync "$d" 2>/dev/null || true
  # The field keeps the text of the last time, with the cursor at its end (Home moves
  # nothing here): erase it character by character.
  # shellcheck disable=SC2046
  [ "$ADD_FIELD_LENGTH" -eq 0 ] || xdotool key --delay 1 $(yes BackSpace | head -n "$ADD_FIELD_LENGTH")
  xdotool type --delay 2 -- "$1"
  ADD_FIELD_LENGTH=${#1}
  xdotool key Return
  wait_for 30 window_gone "$d" || fail "the Add Path dialog stayed open"
}

# stable_shot FILE: a picture of the main window once two in a row are the same (the
# window has finished drawing).
stable_shot() {
  local prev="$E2E_TMP/shot-prev.png" k
  xwd -silent -id "$WIN" | /usr/bin/convert xwd:- "png:$prev"
  for k in $(seq 100); do
    sleep 0.1
    xwd -silent -id "$WIN" | /usr/bin/convert xwd:- "png:$1"
    same_picture "$prev" "$1" && return 0
    cp "$1" "$prev"
  done
  fail "the window kept changing"
}

# same_picture A B: no pixel differs.
same_picture() { [ "$(/usr/bin/compare -metric AE "$1" "$2" null: 2>&1)" = 0 ]; }

# tall_window: the main window made tall enough to show all 20 rows without scrolling.
tall_window() {
  xdotool windowsize --sync "$WIN" 600 900 2>/dev/null || xdotool windowsize "$WIN" 600 900
  wait_for 10 bash -c "xwininfo -id $WIN | grep -q 'Height: 900'" || fail "the window was not made taller"
}

# hex TEXT: the bytes of TEXT as one run of hexadecimal digits.
hex() { printf '%s' "$1" | od -An -tx1 -v | tr -d ' \n'; }

# traced_commands TRACE PROGRAM: the argument vectors that strace -f -xx saw PROGRAM
# started with, one per line, each argument in hex, separated by blanks.
traced_commands() {
  local want
  want=$(hex "$2")
  sed -n 's/^[0-9]* *execve("\([^"]*\)", \[\(.*\)\], .*/\1 \2/p' "$1" |
    sed 's/\\x//g; s/"//g; s/, / /g' | awk -v want="$want" '$1 == want { $1 = ""; sub(/^ /, ""); print }'
}
