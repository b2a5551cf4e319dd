#!/usr/bin/env bash
# Paths full of shell syntax, typed into Add Path and stored in the list: blanks, quotes,
# ";", "$()", backticks, "*", a leading "-", non-UTF-8 bytes, newlines and tabs, 255 and
# 256 characters. A name with a leading "-" is relative: typed, it is refused as no full
# path; read from the list, it is taken from the current directory.
# Each reaches the listing and eject as one argument, unchanged, after "--", so none
# becomes an option or a command; paths that cannot be kept are refused before any
# program sees them.
. "$(dirname "$0")/fault_lib.sh"
start_x
odd=$HOME/odd
mkdir "$odd"
# Relative paths are taken from the current directory, which a shell would also write to.
cd "$odd"

typed=(
  "$odd/quote'single"
  "$odd/quote\"double"
  "$odd/semi;colon"
  "$odd/\$(id>pwned)"
  "$odd/\`id>pwned\`"
  "$odd/star*"
)
relative=(
  "-l"
  "--help"
)
nonutf8=$odd/$'\xff\xfe\x80bytes'
for p in "${typed[@]}" "${relative[@]}" "$nonutf8"; do
  mkdir -p -- "$p"
  head -c 8192 /dev/zero >"$p/data"
done
mkdir "$odd/starX" "$odd/with blank"   # what a glob or a split word would also reach
long255=$odd/$(printf '%*s' $((255 - ${#odd} - 1)) '' | tr ' ' l)
long256=${long255}l
list=$(resource_file)

# fault_start under strace: every program started, with its arguments in hex. The
# seccomp filter stops the program only at execve, not at every call of a key press.
traced_start() {
  fault_start strace -f --seccomp-bpf -qq -o "$E2E_TMP/trace" -e trace=execve -e signal=none -s 4096 -xx "$TARNIVO_BIN" "${NO_LIVE[@]}"
}

# probed PATH: the listing ran as "ls -lH -- PATH", PATH one argument.
probed() { traced_commands "$E2E_TMP/trace" /usr/bin/ls | grep -qx "$(hex /usr/bin/ls) $(hex -lH) $(hex --) $(hex "$1")"; }

every_listing_has_four_arguments() {
  traced_commands "$E2E_TMP/trace" /usr/bin/ls | awk 'NF != 4 { bad = 1 } END { exit bad }' ||
    fail "a listing ran with other than 4 arguments: $(traced_commands "$E2E_TMP/trace" /usr/bin/ls | awk 'NF != 4')"
}

nothing_ran_in_a_shell() {
  [ -z "$(find "$E2E_TMP" /tmp -maxdepth 3 -name pwned 2>/dev/null)" ] || fail "a path ran as a command"
  [ -z "$(traced_commands "$E2E_TMP/trace" /usr/bin/id)$(traced_commands "$E2E_TMP/trace" /bin/sh)" ] ||
    fail "a shell or id was started"
}

# Typed: each valid one is probed as it is and kept; then the ones that cannot be kept.
rm -f "$list"
traced_start
tall_window
for p in "${typed[@]}"; do add_path "$p"; done
wait_for 10 rows_shown ${#typed[@]} || fail "typed: $(fault_rows | wc -l) rows shown, not ${#typed[@]}"
for p in "${relative[@]}"; do
  add_path "$p"
  expect_message 10 "$p is not a full path: type one that begins with /, or with ~/ for the home directory"
done
add_path "$odd/with blank"      # the typed text ends at the blank: only "$odd/with" is looked at
expect_message 10 "$odd/with is Not a valid DIRECTORY path"
for p in "$long255" "$long256"; do
  add_path "$p"
  expect_message 10 "The path ${p:0:40}... is longer than 179 characters, the most the resource file can keep"
done
done_by_key
finish 30
expect_done_exit
for p in "${typed[@]}" "$odd/with"; do probed "$p" || fail "typed: no listing of '$p' as one argument"; done
for p in "$odd/with blank" "$long255" "$long256"; do
  ! grep -q "$(hex "$p")" "$E2E_TMP/trace" || fail "typed: '${p:0:60}' reached a program"
done
for p in "${relative[@]}"; do ! probed "$p" || fail "typed: the relative '$p' was looked at"; done
every_listing_has_four_arguments
nothing_ran_in_a_shell
printf '%s\n' "${typed[@]}" | cmp -s - "$list" || fail "typed: the saved list differs: $(cat -A "$list")"

# Stored: the same paths and one that is not UTF-8, read from the list, probed, then all
# selected and ejected with a stand-in eject that records its arguments and empties the
# drive as a real eject would.
printf '%s\n' "${relative[@]}" "$nonutf8" >>"$list"
stored=("${typed[@]}" "${relative[@]}" "$nonutf8")
# A newline or a tab ends the word read from the list: the halves are refused as missing,
# and the directories so named are never looked at.
mkdir "$odd/nl"$'\n'"name" "$odd/tab"$'\t'"name"
cp "$list" "$E2E_TMP/stored"
printf '%s\n' "$odd/nl"$'\n'"name" "$odd/tab"$'\t'"name" >>"$list"
bin=$E2E_TMP/bin
mkdir "$bin"
cat >"$bin/eject" <<STANDIN
#!/bin/sh
for a in "\$@"; do printf '%s' "\$a" | od -An -tx1 -v | tr -d ' \n'; printf ' '; done >>"$E2E_TMP/ejected"
echo >>"$E2E_TMP/ejected"
[ "\$1" = -- ] && rm -f -- "\$2/data"
STANDIN
chmod +x "$bin/eject"
PATH=$bin:$PATH traced_start
expect_message 20 "Path $odd/tab does not exist"
user_told "3 invalid path(s) found in resource file"
tall_window
wait_for 10 rows_shown ${#stored[@]} || fail "stored: $(fault_rows | wc -l) rows shown, not ${#stored[@]}"
for k in $(seq ${#stored[@]}); do click_entry "$k"; done
click_button Eject
wait_for $((3 * ${#stored[@]} + 10)) bash -c "[ \$(wc -l <'$E2E_TMP/ejected' 2>/dev/null || echo 0) -eq ${#stored[@]} ]" ||
  fail "stored: eject ran $(wc -l <"$E2E_TMP/ejected" 2>/dev/null) times, not ${#stored[@]}"
done_by_key
finish 30
expect_done_exit
[ "$DIALOGS" -eq 0 ] || fail "stored: a message was shown: some eject failed"
for p in "${stored[@]}"; do
  probed "$p" || fail "stored: no listing of '$p' as one argument"
  grep -qx "$(hex --) $(hex "$p") " "$E2E_TMP/ejected" || fail "stored: eject did not get '$p' as one argument"
  [ ! -e "$p/data" ] || fail "stored: '$p' was not ejected"
done
every_listing_has_four_arguments
nothing_ran_in_a_shell
! traced_commands "$E2E_TMP/trace" /usr/bin/ls | grep -Eq '(^| )([0-9a-f]{2})*(0a|09)' ||
  fail "stored: a listing got a newline or a tab in its argument"
printf '%s\n' "${stored[@]}" | cmp -s - "$list" || fail "stored: the saved list differs: $(cat -A "$list")"
