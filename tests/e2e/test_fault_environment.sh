#!/usr/bin/env bash
# The program in a hostile environment: HOME empty, unset or 300 characters long, USER
# unset, TMPDIR pointing nowhere, a locale whose listing does not say "total", no eject on
# PATH. It starts, classifies every entry as it does at home, tells the user what it cannot
# do, never writes a list where it should not, and ends with 7 after Done.
. "$(dirname "$0")/fault_lib.sh"
start_x
loaded=$(make_drive cd1 loaded 3)
empty=$(make_drive cd2 empty)
plain=$HOME/plain
echo text >"$plain"
list=$(resource_file)
printf '%s\n%s\n%s\n' "$loaded" "$empty" "$plain" >"$list"
cp "$list" "$E2E_TMP/list"

# run_done COMMAND...: starts, Done, the end; the list file is put back afterwards.
run_done() {
  fault_start "$@"
  done_by_key
  finish 30
  expect_done_exit
}

# The picture of the three rows (loaded, empty, invalid) at home, and a control: the
# same list with a CD in the second drive looks different, so the picture sees the icons.
fault_start "$TARNIVO_BIN"
stable_shot "$E2E_TMP/home.png"
close_window "$WIN"
wait_exit 20
cp "$loaded/data" "$empty/data"
fault_start "$TARNIVO_BIN"
stable_shot "$E2E_TMP/control.png"
close_window "$WIN"
wait_exit 20
rm "$empty/data"
! same_picture "$E2E_TMP/home.png" "$E2E_TMP/control.png" || fail "the picture does not show the drive's state"

# The listing runs in the C locale whatever the user's: the rows look as at home.
locales=$E2E_TMP/locales
mkdir "$locales"
localedef -i de_DE -f UTF-8 "$locales/de_DE.UTF-8" 2>/dev/null || true
LOCPATH=$locales LC_ALL=de_DE.UTF-8 ls -l "$HOME" | grep -q '^insgesamt' ||
  { echo "SKIPPED: no German locale could be made here (is the locales package installed?)"; exit 77; }
for case in lc-all lang tmpdir; do
  case $case in
    lc-all) env=(LOCPATH="$locales" LC_ALL=de_DE.UTF-8) ;;
    lang) env=(LOCPATH="$locales" LANG=de_DE.UTF-8 LC_MESSAGES=de_DE.UTF-8) ;;
    tmpdir) env=(TMPDIR=/nonexistent/nowhere) ;;
  esac
  fault_start env "${env[@]}" "$TARNIVO_BIN"
  stable_shot "$E2E_TMP/$case.png"
  same_picture "$E2E_TMP/home.png" "$E2E_TMP/$case.png" ||
    { cp "$E2E_TMP/$case.png" "/tmp/tarnivo-$case-$$.png"; fail "$case: the rows differ from home (see /tmp/tarnivo-$case-$$.png)"; }
  done_by_key
  finish 30
  expect_done_exit
  cmp -s "$list" "$E2E_TMP/list" || fail "$case: the list changed: $(cat "$list")"
done

# USER unset changes nothing: the list is read and saved in HOME.
run_done env -u USER "$TARNIVO_BIN"
cmp -s "$list" "$E2E_TMP/list" || fail "USER unset: the list changed: $(cat "$list")"
[ "$DIALOGS" -eq 0 ] || fail "USER unset: a message was shown"

# HOME of 300 characters: the file name would pass 255, so the list starts empty, the
# user is told, and the file there is left alone.
long=$E2E_TMP
while [ ${#long} -lt 300 ]; do long+=/$(printf '%*s' 60 '' | tr ' ' d); done
long=${long:0:300}
mkdir -p "$long"
cp "$E2E_TMP/list" "$long/.tarnivoresource"
HOME=$long fault_start "$TARNIVO_BIN"
expect_message 20 "The home directory is too long: the name of the resource file would pass 255 characters."
done_by_key
finish 30
expect_done_exit
cmp -s "$long/.tarnivoresource" "$E2E_TMP/list" || fail "long HOME: the list there changed"
grep -q "not saved" "$E2E_TMP/stderr" || fail "long HOME: standard error does not say: $(cat "$E2E_TMP/stderr")"

# HOME empty or unset, as nobody: the file is /.tarnivoresource or in nobody's password
# entry's home; Done cannot write there, says so with the name, and still exits 7.
nobody_dir=$(getent passwd nobody | cut -d: -f6)
open_to_nobody
for case in empty unset unset-user-too; do
  case $case in
    empty) dir=/; env=(HOME=) ;;
    unset) dir=$nobody_dir; env=(-u HOME) ;;
    unset-user-too) dir=$nobody_dir; env=(-u HOME -u USER) ;;
  esac
  file=${dir%/}/.tarnivoresource
  if [ -e "$file" ] || "${AS_NOBODY[@]}" test -w "$dir"; then
    note "HOME $case: $file exists or nobody may write in $dir here; case left out"
    continue
  fi
  run_done env "${env[@]}" "${AS_NOBODY[@]}" "$TARNIVO_BIN"
  grep -qF "could not be saved to $file" "$E2E_TMP/stderr" || fail "HOME $case: standard error: $(cat "$E2E_TMP/stderr")"
  user_told "The list could not be saved to $file: cannot create a file in $dir: $(
    [ -d "$dir" ] && echo "Permission denied" || echo "No such file or directory")."
  [ "$DIALOGS" -ge 1 ] || fail "HOME $case: no message dialog"
  [ ! -e "$file" ] || fail "HOME $case: $file appeared"
done

# No eject on PATH: ejecting the loaded drive fails and says so; the program goes on.
mkdir "$E2E_TMP/nobin"
fault_start env PATH="$E2E_TMP/nobin" "$TARNIVO_BIN"
click_entry 1
click_button Eject
expect_message 30 "Unable to eject  $loaded, Try hardware eject."
done_by_key
finish 30
expect_done_exit
cmp -s "$list" "$E2E_TMP/list" || fail "no eject: the list changed: $(cat "$list")"
