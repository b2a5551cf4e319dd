#!/usr/bin/env bash
# Resource files that no editor would write: binary junk, NUL bytes, a 10 MB line, a
# million lines, CR-LF line ends, no final newline. Start-up ends in time, nothing
# crashes, refused lines are reported in the message dialog, and Done saves every entry
# that was read, in file order.
. "$(dirname "$0")/fault_lib.sh"
start_x
d1=$(make_drive cd1 loaded 3)
d2=$(make_drive cd2 empty)
d3=$(make_drive cd3 loaded)
list=$(resource_file)
# Junk words are names relative to the current directory: an empty one, so none exists.
mkdir "$E2E_TMP/cwd"
cd "$E2E_TMP/cwd"

# junk BYTES: the same pseudo-random bytes on every run, without "." and "/" (a word of
# dots and slashes could name a directory that exists).
junk() {
  local RANDOM=4242 i b o s=''
  for ((i = 0; i < $1; i++)); do
    b=$((RANDOM % 256))
    case $b in 46 | 47 | 37 | 92) b=120 ;; esac
    printf -v o '\\%03o' "$b"
    s+=$o
  done
  # shellcheck disable=SC2059
  printf "$s"
}

# The 10 MB line is read in pieces of 179 characters: the first gives the path, every
# other one a word of x's that is no path (the newline ends the last of them).
long_total=$(( ${#d1} + 1 + 10485760 ))
long_refused=$(( (long_total + 178) / 179 - 1 ))

#    case           refused lines   entries saved
cases=(
  "binary-junk     some            $d1 $d2"
  "nul-bytes       0               $d1 $d3"
  "long-line       $long_refused   $d1 $d2"
  "million-lines   999998          $d1 $d2 $d3"
  "crlf            0               $d1 $d2"
  "no-final-nl     0               $d1 $d2"
)
for row in "${cases[@]}"; do
  read -r case refused saved <<<"$row"
  case $case in
    binary-junk) { junk 8192; printf '\n%s\n' "$d1"; junk 8192; printf '\n%s\n' "$d2"; junk 512; } >"$list" ;;
    # text after a NUL in a line is not seen, as by the string functions
    nul-bytes) printf '%s\0%s\n\0%s\n%s\n\0\0\0\n' "$d1" "$d2" "$d2" "$d3" >"$list" ;;
    long-line) { printf '%s ' "$d1"; head -c 10485760 /dev/zero | tr '\0' x; printf '\n%s\n' "$d2"; } >"$list" ;;
    million-lines)
      { printf '%s\n' "$d1"; seq 499998 | sed "s|.*|$d1|"; seq 500000 | sed 's|^|/nonexistent/|'
        printf '%s\n%s\n' "$d2" "$d3"; } >"$list" ;;
    crlf) printf '%s\r\n%s\r\n\r\n' "$d1" "$d2" >"$list" ;;
    no-final-nl) printf '%s\n%s' "$d1" "$d2" >"$list" ;;
  esac
  FAULT_WINDOW_SECONDS=30 fault_start "$TARNIVO_BIN"
  if [ "$refused" != 0 ]; then
    expect_message 30
    # the bell, and the count in the status line
    rang_bell || fail "$case: no bell"
    if [ "$refused" = some ]; then
      drawn_texts | cut -d' ' -f4- | grep -Ex '[1-9][0-9]* invalid path\(s\) found in resource file' >/dev/null ||
        fail "$case: the status line does not count the invalid lines"
    else
      user_told "$refused invalid path(s) found in resource file"
    fi
  fi
  done_by_key
  finish 30
  expect_done_exit
  [ "$DIALOGS" -eq 0 ] || fail "$case: the save was refused: $(cat "$E2E_TMP/stderr")"
  read -r -a want <<<"$saved"
  printf '%s\n' "${want[@]}" | cmp -s - "$list" ||
    fail "$case: saved $(wc -l <"$list") lines, not the entries ${want[*]}: $(head -c 600 "$list" | od -c | head)"
done
