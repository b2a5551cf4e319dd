# Shared helpers of the end-to-end tests: a private X server with a window manager, the
# built program started in a scratch home, and waits with deadlines (never fixed sleeps).
# Source it from a test_*.sh script; CTest sets TARNIVO_BIN, TARNIVO_HELPERS_DIR, ...
set -euo pipefail

: "${TARNIVO_BIN:?run through ctest}"
: "${TARNIVO_HELPERS_DIR:?run through ctest}"

E2E_PIDS=()
E2E_TMP=$(mktemp -d /tmp/tarnivo-e2e-XXXXXX)
export HOME="$E2E_TMP/home"
mkdir -p "$HOME"
unset CDRESOURCEDIR

e2e_cleanup() {
  local p
  for p in "${E2E_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$E2E_TMP"
}
trap e2e_cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
note() { echo "# $*" >&2; }

# wait_for SECONDS COMMAND...: runs COMMAND until it succeeds or the deadline passes.
wait_for() {
  local limit=$1; shift
  local end=$(( $(date +%s%N) + limit * 1000000000 ))
  until "$@" >/dev/null 2>&1; do
    [ "$(date +%s%N)" -lt "$end" ] || return 1
    sleep 0.05
  done
}

# start_x [--no-wm]: a private Xvfb (display chosen by the server) and mwm.
start_x() {
  local fifo="$E2E_TMP/displayfd"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  E2E_PIDS+=($!)
  local num
  read -r -t 30 num <"$fifo" || fail "Xvfb did not start"
  export DISPLAY=":$num"
  if [ "${1:-}" != "--no-wm" ]; then
    mwm >/dev/null 2>&1 &
    E2E_PIDS+=($!)
    wait_for 20 xprop -root _MOTIF_WM_INFO || fail "mwm did not start"
  fi
}

# start_tarnivo [ARGS...]: starts the program with TARNIVO set; its standard output goes
# to $E2E_TMP/stdout, standard error to $E2E_TMP/stderr; sets TARNIVO_PID and WIN.
start_tarnivo() {
  TARNIVO=${TARNIVO-1} "$TARNIVO_BIN" "$@" >"$E2E_TMP/stdout" 2>"$E2E_TMP/stderr" &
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
