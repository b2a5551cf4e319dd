#!/usr/bin/env bash
# An install into a temporary prefix, as make install does it: every file lands where it
# belongs, the programs stripped of their symbols; the installed program, reading the
# installed app-defaults file, looks exactly as the uninstalled one does on its fallback
# lines; it finds the installed warning window without PATH, with the default install
# directories, an absolute libexec directory and other relative ones; the desktop entry
# starts it in the Tarnivo mode; the manual page renders without warnings.
. "$(dirname "$0")/lib.sh"
: "${TARNIVO_BUILD_DIR:?run through ctest}" "${TARNIVO_SOURCE_DIR:?run through ctest}"

prefix="$E2E_TMP/prefix"
make -s -C "$TARNIVO_SOURCE_DIR" install-built BUILD="$TARNIVO_BUILD_DIR" PREFIX="$prefix" >"$E2E_TMP/install.log" 2>&1 ||
  fail "make install-built failed: $(cat "$E2E_TMP/install.log")"
for f in bin/tarnivo libexec/tarnivo/tarnivo-warning libexec/tarnivo/tarnivo-look libexec/tarnivo/tarnivo-holders \
         share/X11/app-defaults/Tarnivo share/man/man1/tarnivo.1 share/applications/tarnivo.desktop; do
  [ -f "$prefix/$f" ] || fail "not installed: $f"
done
[ -x "$prefix/bin/tarnivo" ] && [ -x "$prefix/libexec/tarnivo/tarnivo-warning" ] &&
  [ -x "$prefix/libexec/tarnivo/tarnivo-look" ] && [ -x "$prefix/libexec/tarnivo/tarnivo-holders" ] ||
  fail "programs not executable"
for f in bin/tarnivo libexec/tarnivo/tarnivo-warning libexec/tarnivo/tarnivo-look libexec/tarnivo/tarnivo-holders; do
  sections=$(readelf -S --wide "$prefix/$f")
  ! grep -E '\.(symtab|debug_info) ' <<<"$sections" >/dev/null || fail "$f is installed with its symbols"
done
cmp -s "$TARNIVO_SOURCE_DIR/data/Tarnivo" "$prefix/share/X11/app-defaults/Tarnivo" ||
  fail "the installed app-defaults file differs from data/Tarnivo"

# ---- the manual page ----------------------------------------------------------------------
page="$prefix/share/man/man1/tarnivo.1"
warnings=$(groff -man -ww -z "$page" 2>&1) || fail "groff failed: $warnings"
[ -z "$warnings" ] || fail "groff warns about the manual page: $warnings"
MANWIDTH=80 man -l "$page" >"$E2E_TMP/man.txt" 2>"$E2E_TMP/man.err" || fail "man -l failed: $(cat "$E2E_TMP/man.err")"
[ ! -s "$E2E_TMP/man.err" ] || fail "man -l warns: $(cat "$E2E_TMP/man.err")"
for section in SYNOPSIS ENVIRONMENT FILES "EXIT STATUS" "X RESOURCES" DIAGNOSTICS; do
  grep -q "^$section" "$E2E_TMP/man.txt" || fail "the manual page has no $section section"
done
[ "$(MANPATH="$prefix/share/man" man -w tarnivo 2>/dev/null)" = "$page" ] ||
  fail "man does not find the installed page under the prefix"

# ---- the desktop entry --------------------------------------------------------------------
entry="$prefix/share/applications/tarnivo.desktop"
if command -v desktop-file-validate >/dev/null; then
  out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
  [ -z "$out" ] || fail "desktop-file-validate: $out"
else
  note "desktop-file-validate is missing: the desktop entry is not validated"
fi
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ "$exec_line" = "env TARNIVO=1 tarnivo" ] || fail "Exec=$exec_line"

start_x
SYSTEM_PATH=/usr/local/bin:/usr/bin:/bin

# shot FILE: the program window's contents, once two pictures in a row agree.
shot() {
  local a="$E2E_TMP/shot-a.png" b="$E2E_TMP/shot-b.png"
  xwd -silent -id "$WIN" | "$CONVERT" xwd:- -strip "$a"
  local end=$(( $(date +%s) + 20 ))
  while :; do
    xwd -silent -id "$WIN" | "$CONVERT" xwd:- -strip "$b"
    same "$a" "$b" && break
    [ "$(date +%s)" -lt "$end" ] || fail "the window does not settle"
    mv "$b" "$a"
  done
  mv "$b" "$1"
}
# same A B: two pictures of the same size with no pixel different.
same() { [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = 0 ]; }

loaded=$(make_drive cd1 loaded "4
")
empty=$(make_drive cd2 empty)
echo "not a drive" >"$HOME/plain"
printf '%s\n' "$loaded" "$empty" "$HOME/plain" >"$(resource_file)"

# run_and_shoot FILE BINARY APP-DEFAULTS-SEARCH-PATH [WRAPPER...]
run_and_shoot() {
  local file=$1 bin=$2 search=$3
  shift 3
  TARNIVO_WRAPPER=("$@")
  TARNIVO_BIN=$bin XFILESEARCHPATH=$search PATH=$SYSTEM_PATH start_tarnivo -s Same_look
  wait_drawn 20 "$loaded  (Volume 4)" || fail "$bin: the list is not shown"
  shot "$file"
  click_widget '*buttonArea.Cancel'
  wait_exit 20
  [ "$EXIT_STATUS" = 0 ] || fail "$bin: Cancel gave $EXIT_STATUS"
  TARNIVO_WRAPPER=()
}

# The uninstalled program on its fallback lines (no app-defaults file anywhere it looks).
run_and_shoot "$E2E_TMP/uninstalled.png" "$TARNIVO_BIN" "$E2E_TMP/nowhere/%N"

# The installed one, finding its app-defaults file under the prefix the X way.
search="$prefix/share/X11/%T/%N%C%S:$prefix/share/X11/%T/%N%S"
run_and_shoot "$E2E_TMP/installed.png" "$prefix/bin/tarnivo" "$search" \
  strace -f -qq -e trace=openat -o "$E2E_TMP/opens"
grep -q "\"$prefix/share/X11/app-defaults/Tarnivo\", O_RDONLY.*= [0-9]" "$E2E_TMP/opens" ||
  fail "the installed program did not read the installed app-defaults file"
same "$E2E_TMP/uninstalled.png" "$E2E_TMP/installed.png" ||
  fail "the installed program looks different: $(compare -metric AE "$E2E_TMP/uninstalled.png" "$E2E_TMP/installed.png" null: 2>&1) pixels differ"

# The pictures do tell resources apart: a site's change to the file shows.
mkdir -p "$E2E_TMP/site/app-defaults"
sed 's/^\(\*sw\*background: *\).*/\1red/' "$prefix/share/X11/app-defaults/Tarnivo" >"$E2E_TMP/site/app-defaults/Tarnivo"
run_and_shoot "$E2E_TMP/site.png" "$prefix/bin/tarnivo" "$E2E_TMP/site/%T/%N%S"
! same "$E2E_TMP/uninstalled.png" "$E2E_TMP/site.png" || fail "a changed app-defaults file changed nothing"

# ---- the warning window, found where the install put it -------------------------------------
# expect_warning_from PROGRAM WARNING: outside the Tarnivo mode and without PATH, the
# installed PROGRAM shows its warning window by running WARNING.
expect_warning_from() {
  (unset TARNIVO; cd /; exec env PATH=$SYSTEM_PATH DISPLAY="$E2E_APP_DISPLAY" "$1" \
    >"$E2E_TMP/warn.out" 2>"$E2E_TMP/warn.err") &
  TARNIVO_PID=$!
  E2E_PIDS+=($TARNIVO_PID)
  warning=$(find_window "Tarnivo warning" 20) || fail "$1: no warning window: $(cat "$E2E_TMP/warn.err")"
  shown_by=$(readlink "/proc/$(pgrep -P "$TARNIVO_PID" | head -n 1)/exe" 2>/dev/null || true)
  [ "$shown_by" = "$2" ] || fail "$1: the warning window comes from '$shown_by', expected $2"
  focus_window "$warning"
  xdotool key Return
  wait_exit 20
  [ "$EXIT_STATUS" = 0 ] || fail "$1: after the warning: exit status $EXIT_STATUS"
  [ ! -s "$E2E_TMP/warn.out" ] || fail "$1: printed after the warning: $(cat "$E2E_TMP/warn.out")"
}
expect_warning_from "$prefix/bin/tarnivo" "$prefix/libexec/tarnivo/tarnivo-warning"

# A packager's install directories: an absolute libexec directory (as Debian's packaging
# passes), and relative ones other than the defaults. Each is a build of its own.
# build_and_install NAME CMAKE-OPTIONS...: configures, builds the two programs and installs
# them under $E2E_TMP/NAME/prefix.
build_and_install() {
  local name=$1
  shift
  local log="$E2E_TMP/$name.log"
  cmake -S "$TARNIVO_SOURCE_DIR" -B "$E2E_TMP/$name/build" -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=OFF "$@" \
    >"$log" 2>&1 || fail "$name: configuring failed: $(tail -20 "$log")"
  cmake --build "$E2E_TMP/$name/build" -j"$(nproc)" --target tarnivo tarnivo-warning >>"$log" 2>&1 ||
    fail "$name: the build failed: $(tail -20 "$log")"
  cmake --install "$E2E_TMP/$name/build" --prefix "$E2E_TMP/$name/prefix" >>"$log" 2>&1 ||
    fail "$name: cmake --install failed: $(tail -20 "$log")"
}
build_and_install absolute -DCMAKE_INSTALL_LIBEXECDIR="$E2E_TMP/absolute/libexec"
[ -x "$E2E_TMP/absolute/libexec/tarnivo/tarnivo-warning" ] || fail "absolute: the warning window is not installed"
expect_warning_from "$E2E_TMP/absolute/prefix/bin/tarnivo" "$E2E_TMP/absolute/libexec/tarnivo/tarnivo-warning"

# Relative directories work wherever the tree is moved to.
build_and_install relative -DCMAKE_INSTALL_BINDIR=games/bin -DCMAKE_INSTALL_LIBEXECDIR=lib/helpers
mv "$E2E_TMP/relative/prefix" "$E2E_TMP/relative/moved"
[ -x "$E2E_TMP/relative/moved/lib/helpers/tarnivo/tarnivo-warning" ] || fail "relative: the warning window is not installed"
expect_warning_from "$E2E_TMP/relative/moved/games/bin/tarnivo" "$E2E_TMP/relative/moved/lib/helpers/tarnivo/tarnivo-warning"

# ---- the desktop entry's command starts it in the Tarnivo mode --------------------------------
(unset TARNIVO; exec env PATH="$prefix/bin:$SYSTEM_PATH" DISPLAY="$E2E_APP_DISPLAY" sh -c "$exec_line" \
  >"$E2E_TMP/stdout" 2>"$E2E_TMP/stderr") &
TARNIVO_PID=$!
E2E_PIDS+=($TARNIVO_PID)
WIN=$(find_window Tarnivo 20) || fail "the desktop entry's command shows no Tarnivo window"
close_window "$WIN"
wait_exit 20
[ "$EXIT_STATUS" = 0 ] && [ "$(cat "$E2E_TMP/stdout")" = 0 ] || fail "close: status $EXIT_STATUS, '$(cat "$E2E_TMP/stdout")'"
