#!/usr/bin/env bash
# Done where the file cannot simply be replaced: a read-only home directory (as a user that
# permissions bind), the list behind a symbolic link, a dangling link, a chain of links.
# The list is saved where it can be; where it cannot, the old file stays as it was, the
# user is told, and the program still prints 7 and exits 7.
. "$(dirname "$0")/fault_lib.sh"
start_x
umask 022
drive1=$(make_drive cd1 loaded 3)
drive2=$(make_drive cd2 empty)
old=$(printf '%s old words\n%s\n' "$drive1" "$drive2")
new=$(printf '%s\n%s\n' "$drive1" "$drive2")

# save_as USER HOME [PATH-TO-ADD]: runs the program (as nobody when USER is nobody),
# adds the path if one is given, Done, the end.
save_as() {
  if [ "$1" = nobody ]; then
    HOME=$2 fault_start "${AS_NOBODY[@]}" "$TARNIVO_BIN"
  else
    HOME=$2 fault_start "$TARNIVO_BIN"
  fi
  [ $# -lt 3 ] || add_path "$3"
  done_by_key
  finish 30
  expect_done_exit
}

# told CASE LINE: the message dialog showed LINE, and standard error said so too.
told() {
  [ "$DIALOGS" -ge 1 ] || fail "$1: no message dialog told the user"
  user_told "$2"
  grep -qF "$2" "$E2E_TMP/stderr" || fail "$1: standard error does not tell: $(cat "$E2E_TMP/stderr")"
}

not_told() {
  [ "$DIALOGS" -eq 0 ] || fail "$1: a message dialog was shown: $(cat "$E2E_TMP/stderr")"
  [ ! -s "$E2E_TMP/stderr" ] || fail "$1: standard error: $(cat "$E2E_TMP/stderr")"
}

# Read-only home directories, as nobody.
ro=$E2E_TMP/ro
for case in no-file read-only-file writable-file; do
  rm -rf "$ro"
  nobody_home "$ro"
  file=$ro/.tarnivoresource
  case $case in
    no-file) ;;
    read-only-file) printf '%s\n' "$old" >"$file"; chown nobody "$file"; chmod 444 "$file" ;;
    writable-file) printf '%s\n' "$old" >"$file"; chown nobody "$file"; chmod 640 "$file" ;;
  esac
  chmod 555 "$ro"
  save_as nobody "$ro"
  case $case in
    no-file)
      told "$case" "The list could not be saved to $file: cannot create a file in $ro: Permission denied."
      [ ! -e "$file" ] || fail "$case: a file appeared in the read-only directory" ;;
    read-only-file)
      told "$case" "The list could not be saved to $file: cannot create a file in $ro: Permission denied."
      [ "$(cat "$file")" = "$old" ] || fail "$case: the old list changed: $(cat "$file")" ;;
    writable-file)
      # No temporary file can be made beside it, so the list is written in place.
      not_told "$case"
      [ "$(cat "$file")" = "$new" ] || fail "$case: the list was not saved in place: $(cat "$file")"
      [ "$(stat -c %a:%U "$file")" = 640:nobody ] || fail "$case: mode and owner changed: $(stat -c %a:%U "$file")" ;;
  esac
  [ -z "$(temp_files "$ro")" ] || fail "$case: temporary file left"
done

# Symbolic links: the target is replaced, the link stays a link to it.
lists=$HOME/lists
for case in absolute relative chain dangling kept-mode; do
  rm -rf "$lists" "$(resource_file)"
  mkdir -p "$lists"
  target=$lists/real
  case $case in
    absolute) printf '%s\n' "$old" >"$target"; ln -s "$target" "$(resource_file)" ;;
    relative) printf '%s\n' "$old" >"$target"; ln -s lists/real "$(resource_file)" ;;
    chain) printf '%s\n' "$old" >"$target"; ln -s real "$lists/link"; ln -s "$lists/link" "$(resource_file)" ;;
    dangling) ln -s "$target" "$(resource_file)" ;;
    kept-mode) target=$(resource_file); printf '%s\n' "$old" >"$target"; chmod 600 "$target" ;;
  esac
  link=$(readlink "$(resource_file)" || true)
  expected=$new
  if [ $case = dangling ]; then
    # Nothing to read: the list starts empty, and gets one entry by hand.
    save_as root "$HOME" "$drive2"
    expected=$drive2
  else
    save_as root "$HOME"
  fi
  not_told "$case"
  [ "$(cat "$target")" = "$expected" ] || fail "$case: the target does not hold the new list: $(cat "$target" 2>&1)"
  [ -f "$target" ] && [ ! -L "$target" ] || fail "$case: the target is no plain file"
  [ "$(readlink "$(resource_file)" || true)" = "$link" ] || fail "$case: the link changed: $(ls -l "$(resource_file)")"
  case $case in
    chain) [ "$(readlink "$lists/link")" = real ] || fail "$case: the inner link changed" ;;
    dangling) [ "$(stat -c %a "$target")" = 644 ] || fail "$case: a new file should get 0666 less the umask, not $(stat -c %a "$target")" ;;
    kept-mode) [ "$(stat -c %a "$target")" = 600 ] || fail "$case: the mode became $(stat -c %a "$target")" ;;
  esac
  [ -z "$(temp_files "$lists")$(temp_files "$HOME")" ] || fail "$case: temporary file left"
done
