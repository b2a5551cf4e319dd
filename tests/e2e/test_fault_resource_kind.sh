#!/usr/bin/env bash
# Something other than a readable file where the list belongs: a directory, a file the
# user may not read, a FIFO, devices, a file whose status cannot be read. Start-up does not hang on it, the message dialog
# says the file cannot be read, the list starts empty, and Done leaves the thing as it
# was (so no list the user could not see is lost) while still printing 7 and exiting 7.
. "$(dirname "$0")/fault_lib.sh"
start_x
drive=$(make_drive cd1 loaded 3)
nobody=$E2E_TMP/nobody
nobody_home "$nobody"

for case in directory no-read-permission fifo device-link char-device stat-fails; do
  home=$HOME
  run=("$TARNIVO_BIN")
  file=$home/.tarnivoresource
  rm -rf "$file"
  case $case in
    directory) mkdir "$file"; printf '%s\n' "$drive" >"$file/inside" ;;
    no-read-permission)
      home=$nobody
      run=("${AS_NOBODY[@]}" "$TARNIVO_BIN")
      file=$home/.tarnivoresource
      printf '%s\n' "$drive" >"$file"
      chown nobody "$file"
      chmod 200 "$file" ;;
    fifo) mkfifo "$file" ;;
    device-link) ln -s /dev/zero "$file" ;;
    char-device)
      mknod "$file" c 1 5 2>/dev/null || { note "$case: mknod refused here, case left out"; continue; } ;;
    stat-fails)
      # A regular file whose status cannot be read once it is open (a failing disk).
      command -v strace >/dev/null || { note "$case: strace is missing, case left out"; continue; }
      printf '%s\n' "$drive" >"$file"
      run=(strace -f -qq -o /dev/null -P "$file" -e trace=fstat,newfstatat,statx
           -e inject=fstat,newfstatat,statx:error=EIO:when=1 "$TARNIVO_BIN") ;;
  esac
  ls -la "$file" >"$E2E_TMP/before"
  [ ! -d "$file" ] || ls -la "$file/" >>"$E2E_TMP/before"
  [ ! -f "$file" ] || md5sum "$file" >>"$E2E_TMP/before"
  case $case in
    directory) reason="it is a directory" ;;
    no-read-permission) reason="Permission denied" ;;
    stat-fails) reason="Input/output error" ;;
    *) reason="it is not a regular file" ;;
  esac
  HOME=$home FAULT_WINDOW_SECONDS=20 fault_start "${run[@]}"
  expect_message 20 "Cannot read the resource file $file: $reason."
  done_by_key
  finish 20
  expect_done_exit
  [ "$DIALOGS" -eq 0 ] || fail "$case: a second message came with Done"
  grep -q "the list was not saved" "$E2E_TMP/stderr" || fail "$case: standard error does not say: $(cat "$E2E_TMP/stderr")"
  ls -la "$file" >"$E2E_TMP/after"
  [ ! -d "$file" ] || ls -la "$file/" >>"$E2E_TMP/after"
  [ ! -f "$file" ] || md5sum "$file" >>"$E2E_TMP/after"
  cmp -s "$E2E_TMP/before" "$E2E_TMP/after" || fail "$case: changed: $(diff "$E2E_TMP/before" "$E2E_TMP/after")"
  [ -z "$(temp_files "$home")" ] || fail "$case: temporary file left"
done
