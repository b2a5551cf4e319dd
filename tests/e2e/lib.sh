# Shared helpers of the end-to-end tests: a private X server with a window manager, the
# built program started in a scratch home, and waits with deadlines (never fixed sleeps).
# Source it from a test_*.sh script; CTest sets TARNIVO_BIN, TARNIVO_HELPERS_DIR, ...
#
# How a test sees and drives the window from outside, as a user would:
# - widgets by name from the editres widget tree (widget_window, click_widget, rows);
# - the text the program draws, and where, from a trace of its X connection (start_x
#   puts an xtrace proxy in front of the server: drawn_texts, last_text, click_text,
#   menu_click, rang_bell); a program started without start_tarnivo is traced when its
#   DISPLAY is $E2E_APP_DISPLAY;
# - pictures and colours from screenshots of single windows (icon_kind, text_colour);
# - keys and clicks through XTEST (xdotool), each followed by app_sync.
set -euo pipefail

# E2E_DEBUG_DIR=DIR: each script writes a timed trace of its commands to DIR (for a test
# that hangs or fails only among others).
if [ -n "${E2E_DEBUG_DIR:-}" ]; then
  exec 9>"$E2E_DEBUG_DIR/$(basename "$0").$$"
  BASH_XTRACEFD=9
  PS4='+ $(date +%s.%N) '
  set -x
fi

# The tests read the program's labels whole from the trace of its X connection: in the C
# locale the toolkit draws a label with one request, while a UTF-8 locale's font sets draw
# it a character at a time. So the tests run in the C locale unless they choose another
# (test_locale_paths.sh runs the program in a UTF-8 one).
export LC_ALL=C

: "${TARNIVO_BIN:?run through ctest}"
: "${TARNIVO_HELPERS_DIR:?run through ctest}"

E2E_PIDS=()
E2E_CLEAN_FILES=()
E2E_TMP=$(mktemp -d /tmp/tarnivo-e2e-XXXXXX)
export HOME="$E2E_TMP/home"
mkdir -p "$HOME"
unset CDRESOURCEDIR

e2e_cleanup() {
  local p
  for p in "${E2E_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  # A process that outlives its SIGTERM must not hold the test at its end.
  for p in "${E2E_PIDS[@]}"; do
    wait_for 10 e2e_gone "$p" || kill -KILL "$p" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -f "${E2E_CLEAN_FILES[@]}"
  rm -rf "$E2E_TMP"
}
trap e2e_cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
note() { echo "# $*" >&2; }
e2e_gone() { ! kill -0 "$1" 2>/dev/null; }

# The X tools the tests run get a deadline each: a tool that blocks (on a server that a
# stuck client grabbed, say) fails the test with its name rather than stalling it.
x_deadline() {
  local rc=0
  timeout 30 "$@" || rc=$?
  [ "$rc" != 124 ] || fail "$* did not return within 30 s"
  return "$rc"
}
xdotool() { x_deadline xdotool "$@"; }
xwininfo() { x_deadline xwininfo "$@"; }
xprop() { x_deadline xprop "$@"; }
xwd() { x_deadline xwd "$@"; }

# wait_for SECONDS COMMAND...: runs COMMAND until it succeeds or the deadline passes.
wait_for() {
  local limit=$1; shift
  local end=$(( $(date +%s%N) + limit * 1000000000 ))
  until "$@" >/dev/null 2>&1; do
    [ "$(date +%s%N)" -lt "$end" ] || return 1
    sleep 0.05
  done
}

# start_x [--no-wm]: a private Xvfb (display chosen by the server) and mwm. The screen is
# 1280x1024, or E2E_SCREEN (WIDTHxHEIGHTxDEPTH).
start_x() {
  local fifo="$E2E_TMP/displayfd"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "${E2E_SCREEN:-1280x1024x24}" -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
  E2E_PIDS+=($!)
  local num
  read -r -t 30 num <"$fifo" || fail "Xvfb did not start"
  export DISPLAY=":$num"
  if [ "${1:-}" != "--no-wm" ]; then
    mwm >/dev/null 2>&1 &
    E2E_PIDS+=($!)
    wait_for 20 xprop -root _MOTIF_WM_INFO || fail "mwm did not start"
  fi
  start_trace
}

# start_trace: a display that passes everything on to $DISPLAY and logs every request
# (xtrace), so the tests can read the text the program draws and where it draws it.
# Sets E2E_APP_DISPLAY, which start_tarnivo gives the program; the test's own tools stay
# on $DISPLAY. A lock file keeps a later Xvfb from taking the proxy's display number.
E2E_TRACE_LOG=
start_trace() {
  local n lock
  for n in $(shuf -i 2000-29999 -n 50); do
    lock=/tmp/.X$n-lock
    [ -e "/tmp/.X11-unix/X$n" ] && continue
    if (set -C; printf '%10d\n' $$ >"$lock") 2>/dev/null; then break; fi
    lock=
  done
  [ -n "$lock" ] || fail "no free display number for the trace"
  E2E_CLEAN_FILES+=("$lock" "/tmp/.X11-unix/X$n")
  E2E_TRACE_LOG="$E2E_TMP/xtrace.log"
  xtrace -n -k -d "$DISPLAY" -D ":$n" -o "$E2E_TRACE_LOG" >"$E2E_TMP/xtrace.out" 2>&1 &
  E2E_PIDS+=($!)
  wait_for 20 test -S "/tmp/.X11-unix/X$n" || fail "xtrace did not start: $(cat "$E2E_TMP/xtrace.out")"
  export E2E_APP_DISPLAY=":$n"
  TRACE_MARK=0
  TRACE_START=0
}

# The program's own looks off (the heartbeat of the remote drives and the mount watch):
# for a test that times a command or counts the program's children, "${NO_LIVE[@]}".
NO_LIVE=(-xrm '*pollInterval: 0' -xrm '*watchMounts: False')

# start_tarnivo [ARGS...]: starts the program with TARNIVO set; its standard output goes
# to $E2E_TMP/stdout, standard error to $E2E_TMP/stderr; sets TARNIVO_PID and WIN.
# It runs on the traced display, under the command in the array TARNIVO_WRAPPER if one
# is set (valgrind, strace, setpriv ...); text queries start from this moment.
start_tarnivo() {
  trace_mark
  TRACE_START=$TRACE_MARK
  # A sanitized program under strace goes without the leak check, which cannot stop the
  # threads of a traced process.
  local asan=${ASAN_OPTIONS:-}
  if [ -n "${TARNIVO_SANITIZED:-}" ] && [[ " ${TARNIVO_WRAPPER[*]:-} " == *strace\ * ]]; then
    asan+=:detect_leaks=0
  fi
  ASAN_OPTIONS=$asan DISPLAY=${E2E_APP_DISPLAY:-$DISPLAY} TARNIVO=${TARNIVO-1} ${TARNIVO_WRAPPER[@]+"${TARNIVO_WRAPPER[@]}"} \
    "$TARNIVO_BIN" "$@" >"$E2E_TMP/stdout" 2>"$E2E_TMP/stderr" &
  TARNIVO_PID=$!
  E2E_PIDS+=($TARNIVO_PID)
  WIN=$(find_window Tarnivo 20) || fail "no Tarnivo window"
}

# find_window TITLE [SECONDS]: the id of the mapped client window whose title is exactly
# TITLE (xdotool matches without regard to case, and the toolkit makes a hidden window
# named "tarnivo" as well).
find_window() {
  local title=$1 limit=${2:-20}
  local end=$(( $(date +%s%N) + limit * 1000000000 )) w
  while :; do
    for w in $(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null); do
      # a dialog titled through its compound string names itself in COMPOUND_TEXT
      if xprop -id "$w" WM_NAME 2>/dev/null |
          grep -qxF -e "WM_NAME(STRING) = \"$title\"" -e "WM_NAME(COMPOUND_TEXT) = \"$title\""; then
        echo "$w"
        return 0
      fi
    done
    [ "$(date +%s%N)" -lt "$end" ] || return 1
    sleep 0.05
  done
}

# wait_exit SECONDS: waits for the program to end; sets EXIT_STATUS.
wait_exit() {
  local limit=${1:-20}
  wait_for "$limit" bash -c "! kill -0 $TARNIVO_PID" || fail "Tarnivo did not end within $limit s"
  set +e
  wait "$TARNIVO_PID"
  EXIT_STATUS=$?
  set -e
}

# close_window WINDOW: the window manager's close (WM_DELETE_WINDOW).
close_window() { "$TARNIVO_HELPERS_DIR/wm_delete" "$1"; }

# resource_file: the list's path in the scratch home.
resource_file() { echo "$HOME/.tarnivoresource"; }

# make_drive NAME loaded|empty [IM-TEXT]: a directory standing for a CD-ROM mount point.
make_drive() {
  local d="$HOME/$1"
  mkdir -p "$d"
  if [ "$2" = loaded ]; then head -c 8192 /dev/zero >"$d/data"; fi
  if [ $# -ge 3 ]; then printf '%s' "$3" >"$d/IM"; fi
  echo "$d"
}

# ---------------------------------------------------------------------------------------
# Widgets by name. The editres widget tree (tests/helpers/xwidget) names every widget and
# its window: "tarnivo.ui.buttonArea.Eject", "*mainrc.ctr.path" with N for the N-th row.
# Gadgets (menu items, cascade buttons, dialog buttons) have no window: find them by the
# text drawn for them (click_text). The program is $WIN's unless XWIDGET_SHELL is set.

XWIDGET="$TARNIVO_HELPERS_DIR/xwidget"
xwidget() { x_deadline "$XWIDGET" "$@"; }

# widget_window PATTERN [N]: the window id of the N-th widget whose path matches.
widget_window() { xwidget "${XWIDGET_SHELL:-$WIN}" window "$@"; }

# widget_geometry PATTERN [N|all]: "X Y WIDTH HEIGHT VIEWABLE" in root coordinates, a
# line for each match with "all".
widget_geometry() { xwidget "${XWIDGET_SHELL:-$WIN}" geometry "$@"; }

widget_viewable() { [ "$(widget_geometry "$@" | cut -d' ' -f5)" = 1 ]; }

# click_at X Y: one click of the first mouse button there, as a user's.
click_at() { xdotool mousemove --sync "$1" "$2" click 1; app_sync; }

# click_widget PATTERN [N]: waits until the widget is on the screen, clicks its centre.
click_widget() {
  wait_for 20 widget_viewable "$@" || fail "widget $1 ${2:-} is not on the screen"
  local x y w h v
  read -r x y w h v <<<"$(widget_geometry "$@")"
  click_at $((x + w / 2)) $((y + h / 2))
}

# focus_window WINDOW: gives WINDOW the keyboard focus, as clicking its frame would.
focus_window() { xdotool windowfocus --sync "$1"; }

# app_sync: returns once the program has handled every event sent before it: the
# widget-tree request queues behind them. Keys and clicks are followed by it; a program
# that has ended (or has no window yet) is not waited for.
app_sync() {
  [ -n "${XWIDGET_SHELL:-${WIN:-}}" ] || return 0
  xwidget "${XWIDGET_SHELL:-$WIN}" tree >/dev/null 2>&1 || true
}

# press KEY...: keys to the window with the focus, as xdotool names them.
press() { xdotool key "$@"; app_sync; }

# type_text TEXT: types TEXT into the focused text field.
type_text() { xdotool type --delay 10 -- "$1"; app_sync; }

# replace_text TEXT: selects all of the focused text field (Ctrl+/) and types over it.
replace_text() { xdotool key ctrl+slash; type_text "$1"; }

# focused_button: the action-area button drawn with the keyboard-focus ring, or nothing.
focused_button() {
  local b x y w h v
  for b in Add... Eject Cancel Done; do
    read -r x y w h v <<<"$(widget_geometry "*buttonArea.$b")"
    if [ "$(window_pixels "$(widget_window "*buttonArea.$b")" | awk -v y=$((h / 2)) '$1 == 0 && $2 == y { print $3, $4, $5 }')" = "0 0 0" ]; then
      echo "$b"
      return
    fi
  done
}

# tab_to BUTTON: Tab until the focus ring is on that action-area button (at most 12).
tab_to() {
  local i
  for i in $(seq 1 12); do
    [ "$(focused_button)" = "$1" ] && return 0
    press Tab
  done
  fail "Tab never reached $1"
}

# focused_row: the entry row whose path is drawn with the keyboard-focus ring, or nothing.
focused_row() {
  local k n x y w h v
  n=$(visible_rows)
  for k in $(seq 1 "$n"); do
    read -r x y w h v <<<"$(widget_geometry '*mainrc.ctr.path' "$k")"
    if [ "$(window_pixels "$(row_path "$k")" | awk -v y=$((h / 2)) '$1 == 0 && $2 == y { print $3, $4, $5 }')" = "0 0 0" ]; then
      echo "$k"
      return
    fi
  done
}

# tab_to_row K: the keyboard focus onto row K. The list is one tab stop after Done; Up and
# Down move between its rows.
tab_to_row() {
  tab_to Done
  press Tab
  wait_for 10 eval '[ -n "$(focused_row)" ]' || fail "Tab from Done did not reach the list"
  local i
  for i in $(seq 1 20); do
    [ "$(focused_row)" = "$1" ] && return 0
    if [ "$(focused_row)" -lt "$1" ]; then press Down; else press Up; fi
  done
  fail "Up and Down never reached row $1 (the focus is on row $(focused_row))"
}

# still_running: the program has not ended and has printed nothing.
still_running() { app_sync; kill -0 "$TARNIVO_PID" 2>/dev/null && [ ! -s "$E2E_TMP/stdout" ]; }

# key_menu MENU-LETTER ITEM-LETTER: a menu item by its mnemonics (Alt+letter, then the
# item's letter), on the window that has the focus. Alt held across the first key: an
# "alt+f" in one go often loses the next key.
key_menu() {
  xdotool keydown Alt_L
  xdotool key "$1"
  xdotool keyup Alt_L
  xdotool key "$2"
  app_sync
}

# count_windows TITLE: how many mapped windows have exactly that title.
count_windows() {
  local w n=0
  for w in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null); do
    xprop -id "$w" WM_NAME 2>/dev/null |
      grep -xF -e "WM_NAME(STRING) = \"$1\"" -e "WM_NAME(COMPOUND_TEXT) = \"$1\"" >/dev/null && n=$((n + 1))
  done
  echo "$n"
}
windows_are() { [ "$(count_windows "$1")" = "$2" ]; }

# ---------------------------------------------------------------------------------------
# Text the program draws, read from the trace of its X connection (start_trace). A line
# of drawn_texts is "WINDOW X Y TEXT": the window drawn into (0x%08x), the text's start and
# baseline in it. Only what was drawn after the mark counts: start_tarnivo sets it and
# TRACE_START, trace_mark moves it on; TRACE_SINCE=LINE before a call overrides it.

trace_lines() { if [ -n "$E2E_TRACE_LOG" ] && [ -f "$E2E_TRACE_LOG" ]; then wc -l <"$E2E_TRACE_LOG"; else echo 0; fi; }
trace_mark() { TRACE_MARK=$(trace_lines); }

# hex_window ID: a window id as the trace writes it.
hex_window() { printf '0x%08x' "$(($1))"; }

# drawn_texts [WINDOW]: every text drawn since the mark, oldest first.
drawn_texts() {
  [ -n "$E2E_TRACE_LOG" ] || fail "no trace: start_x first"
  local filter=.
  [ $# -ge 1 ] && filter="^$(hex_window "$1") "
  tail -n +"$((${TRACE_SINCE:-$TRACE_MARK} + 1))" "$E2E_TRACE_LOG" 2>/dev/null |
    sed -n -E "s/^[0-9]+:<:[0-9a-f]+: *[0-9]+: Request\([0-9]+\): (PolyText8|ImageText8) drawable=(0x[0-9a-f]+) gc=0x[0-9a-f]+ x=(-?[0-9]+) y=(-?[0-9]+) (texts=\{delta=-?[0-9]+ s|string)='(.*)'\}?(,\{\})*;\$/\2 \3 \4 \6/p" |
    grep -E -- "$filter" || true
}

# last_text WINDOW: the text most recently drawn in WINDOW since the program started
# (whatever the mark): a label's current text.
last_text() { TRACE_SINCE=${TRACE_SINCE:-$TRACE_START} drawn_texts "$1" | tail -n 1 | cut -d' ' -f4-; }

# has_drawn TEXT [WINDOW]: TEXT was drawn whole since the mark (in WINDOW).
# (No "grep -q" after a pipe: it stops reading, and pipefail then fails the writer.)
has_drawn() { drawn_texts "${@:2}" | cut -d' ' -f4- | grep -xF -- "$1" >/dev/null; }

# wait_drawn SECONDS TEXT [WINDOW] / wait_last_text SECONDS WINDOW TEXT
wait_drawn() { wait_for "$1" has_drawn "${@:2}"; }
last_text_is() { [ "$(last_text "$1")" = "$2" ]; }
wait_last_text() { wait_for "$1" last_text_is "$2" "$3"; }

# shown_lines WINDOW: the lines of text WINDOW shows now, top to bottom, without the OK
# button's. The screen is covered and uncovered (xrefresh) and only what WINDOW draws
# after that is read, the last text drawn at each height: a dialog that grew while its
# messages were gathered drew its earlier lines at other heights on the way.
shown_lines() {
  local since
  since=$(trace_lines)
  xrefresh
  app_sync
  TRACE_SINCE=$since wait_for 10 drawn_in "$1" || fail "window $1 drew nothing on a repaint"
  TRACE_SINCE=$since drawn_texts "$1" |
    awk '{ s = $0; sub(/^[^ ]+ [^ ]+ [^ ]+ /, "", s); last[$3] = s } END { for (y in last) print y "\t" last[y] }' |
    sort -n | cut -f2- | grep -vx OK || true
}
drawn_in() { [ -n "$(drawn_texts "$1")" ]; }

# bells_rung: how many times the program rang the bell at volume 25 since the mark.
bells_rung() { tail -n +"$((${TRACE_SINCE:-$TRACE_MARK} + 1))" "$E2E_TRACE_LOG" | grep -c ': Request(104): Bell percent=25$' || true; }

# rang_bell: the program rang the display bell, at volume 25, since the mark.
rang_bell() { tail -n +"$((${TRACE_SINCE:-$TRACE_MARK} + 1))" "$E2E_TRACE_LOG" | grep ': Request(104): Bell percent=25$' >/dev/null; }

# text_window TEXT: the window in which TEXT was last drawn, as the trace writes it.
text_window() {
  drawn_texts | awk -v t="$1" '{ s = $0; sub(/^[^ ]+ [^ ]+ [^ ]+ /, "", s); if (s == t) w = $1 } END { if (w == "") exit 1; print w }'
}

# window_unmapped WINDOW: the window is gone or not on the screen.
window_unmapped() { ! xwininfo -id "$1" 2>/dev/null | grep 'Map State: IsViewable' >/dev/null; }

# top_window WINDOW: the client window (the one with a title) that holds WINDOW.
top_window() {
  local w=$1
  until xprop -id "$w" WM_NAME 2>/dev/null | grep ' = ' >/dev/null; do
    w=$(xwininfo -children -id "$w" | awk '/Parent window id:/ { print $4 }')
    [ -n "$w" ] && [ "$((w))" != 0 ] || return 1
  done
  echo "$w"
}

# window_origin WINDOW: "X Y", the root coordinates of the window's top-left corner.
window_origin() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF} END {print x, y}'
}

# click_text TEXT [WINDOW]: clicks just inside the start of the last place TEXT was drawn
# (in WINDOW): a menu item, a cascade button, a dialog's button, an entry's path.
click_text() {
  local line win x y ox oy
  line=$(drawn_texts "${@:2}" | awk -v t="$1" '{ s = $0; sub(/^[^ ]+ [^ ]+ [^ ]+ /, "", s); if (s == t) l = $0 } END { print l }')
  [ -n "$line" ] || fail "the text '$1' was not drawn"
  read -r win x y _ <<<"$line"
  read -r ox oy <<<"$(window_origin "$win")"
  click_at $((ox + x + 3)) $((oy + y - 4))
}

# menu_click MENU ITEM: posts MENU by clicking its title in the menu bar, waits until
# the menu is drawn, clicks ITEM: File > Exit is "menu_click File Exit".
menu_click() {
  local bar posted
  bar=$(widget_window '*.menub')
  TRACE_SINCE=$TRACE_START wait_drawn 20 "$1" "$bar" || fail "no menu $1 in the menu bar"
  posted=$(trace_lines)
  TRACE_SINCE=$TRACE_START click_text "$1" "$bar"
  TRACE_SINCE=$posted wait_drawn 20 "$2" || fail "menu $1 did not show $2"
  TRACE_SINCE=$posted click_text "$2"
}

# ---------------------------------------------------------------------------------------
# Pixels, from screenshots of single windows (xwd). A window covered by another shows
# the other: dismiss dialogs before reading the list.

CONVERT=/usr/bin/convert
[ -x "$CONVERT" ] || CONVERT=convert

# window_pixels WINDOW: "X Y R G B" for every pixel of the window, 8 bits a channel.
window_pixels() {
  xwd -silent -id "$1" -out "$E2E_TMP/pixels.xwd"
  "$CONVERT" "xwd:$E2E_TMP/pixels.xwd" -depth 8 txt:- |
    awk -F'[^0-9]+' 'NR > 1 { print $1, $2, $3, $4, $5 }'
}

# count_colour WINDOW R G B: how many pixels of the window have that colour.
count_colour() { window_pixels "$1" | awk -v c="$2 $3 $4" '$3 " " $4 " " $5 == c { n++ } END { print n + 0 }'; }

# Pixels of the colours the program allocates by name.
RGB_BLACK="0 0 0"
RGB_CRIMSON="220 20 60"
RGB_RED="255 0 0"
RGB_DARKGREEN="0 100 0"

# text_colour WINDOW: crimson, black or none, for the text of an entry's path button
# (inside the one-pixel border where the button shows the keyboard focus).
text_colour() {
  window_pixels "$1" | awk '
    { if ($1 > w) w = $1; if ($2 > h) h = $2 }
    $1 > 0 && $2 > 0 && $3 == 220 && $4 == 20 && $5 == 60 { c[$1 "," $2] = 1 }
    $1 > 0 && $2 > 0 && $3 == 0 && $4 == 0 && $5 == 0 { b[$1 "," $2] = 1 }
    END {
      for (p in c) { split(p, xy, ","); if (xy[1] < w && xy[2] < h) nc++ }
      for (p in b) { split(p, xy, ","); if (xy[1] < w && xy[2] < h) nb++ }
      if (nc && !nb) print "crimson"; else if (nb && !nc) print "black"; else if (!nb && !nc) print "none"; else print "mixed"
    }'
}

# icon_kind WINDOW: loaded, empty, invalid or unknown: which of the three CD pictures
# the black pixels of an entry's icon button form, wherever in the button it sits.
icon_kind() {
  window_pixels "$1" | awk '
    BEGIN {
      # the three 18 x 18 pictures, "#" black, each cut to its own bounding box below
      p["loaded"] = "..................|......#######.....|.....#########....|....###########...|...#############..|..###############.|..###############.|..######...######.|..######...######.|..######...######.|..###############.|..###############.|...#############..|....###########...|.....#########....|......#######.....|..................|.................."
      p["empty"] = "..................|......#######.....|.....#.......#....|....#.........#...|...#...........#..|..#.............#.|..#.....###.....#.|..#....#####....#.|..#....#####....#.|..#....#####....#.|..#.....###.....#.|..#.............#.|...#...........#..|....#.........#...|.....#.......#....|......#######.....|..................|.................."
      p["invalid"] = "..................|.....#######......|....#######.#.....|...#######.###....|..#######.#####...|.#######.#######..|.######..#######..|.#####...#######..|.######...######..|.#######...#####..|.########.######..|.#######.#######..|..#####.#######...|...###.#######....|....#.#######.....|.....#######......|..................|.................."
      for (k in p) want[k] = crop(p[k])
    }
    function crop(picture,   rows, r, c, x0, x1, y0, y1, out) {
      split(picture, rows, "|")
      x0 = 99; y0 = 99; x1 = -1; y1 = -1
      for (r = 1; r <= 18; r++) for (c = 1; c <= 18; c++) if (substr(rows[r], c, 1) == "#") {
        if (c < x0) x0 = c; if (c > x1) x1 = c; if (r < y0) y0 = r; if (r > y1) y1 = r }
      out = ""
      for (r = y0; r <= y1; r++) out = out substr(rows[r], x0, x1 - x0 + 1) "|"
      return out
    }
    $3 == 0 && $4 == 0 && $5 == 0 {
      dark[$1 "," $2] = 1
      if (!n++) { x0 = x1 = $1; y0 = y1 = $2 }
      if ($1 < x0) x0 = $1; if ($1 > x1) x1 = $1; if ($2 < y0) y0 = $2; if ($2 > y1) y1 = $2
    }
    END {
      if (!n) { print "unknown"; exit }
      got = ""
      for (y = y0; y <= y1; y++) { for (x = x0; x <= x1; x++) got = got ((x "," y) in dark ? "#" : "."); got = got "|" }
      for (k in want) if (want[k] == got) { print k; exit }
      print "unknown"
    }'
}

# frame_window WINDOW: the window manager's frame around a client window.
frame_window() {
  local w=$1 parent root
  root=$(xwininfo -root | awk '/Window id:/ { print $4 }')
  while parent=$(xwininfo -children -id "$w" | awk '/Parent window id:/ { print $4 }') &&
    [ -n "$parent" ] && [ "$((parent))" != "$((root))" ]; do
    w=$parent
  done
  echo "$w"
}

# screenshot WINDOW FILE: the window in its frame, as a PNG without date chunks.
screenshot() {
  xwd -silent -id "$(frame_window "$1")" -out "$E2E_TMP/shot.xwd"
  "$CONVERT" "xwd:$E2E_TMP/shot.xwd" -strip "$2"
}

# ---------------------------------------------------------------------------------------
# The entry rows. Row K counts from 1, as the program's messages do.

row_icon() { widget_window '*mainrc.ctr.pb' "$1"; }
row_path() { widget_window '*mainrc.ctr.path' "$1"; }
# row_label K: the text the row's path button shows (its path, with " (Volume N)").
row_label() { last_text "$(row_path "$1")"; }
# visible_rows: how many entry rows are on the screen.
visible_rows() { widget_geometry '*mainrc.ctr' all | awk '$5 == 1 { n++ } END { print n + 0 }'; }
rows_are() { [ "$(visible_rows)" = "$1" ]; }
# status_window: the window of the status line, the label named " ".
status_window() { widget_window '*.ui. '; }
# status_text: what the status line shows.
status_text() { last_text "$(status_window)"; }
