#!/usr/bin/env bash
# The main window with one entry in each state (a loaded CD with its volume, an empty
# drive, an invalid path) and one selected entry: each row shows the right picture and
# colour. The window, in its frame, is saved as $TARNIVO_BUILD_DIR/screenshot/tarnivo.png
# for the README ("make screenshot" copies it to docs/).
#
# As root the drives are made under /mnt in a private mount namespace (a tmpfs mounted
# there is seen by nothing else), so that the picture shows paths like a user's rather
# than a scratch directory's, and is the same from run to run.
if [ -z "${TARNIVO_SHOT_NAMESPACE:-}" ] && [ "$(id -u)" = 0 ] && [ -d /mnt ] && unshare -m true 2>/dev/null; then
  exec unshare -m --propagation private env TARNIVO_SHOT_NAMESPACE=1 bash "$0" "$@"
fi
. "$(dirname "$0")/lib.sh"
: "${TARNIVO_BUILD_DIR:?run through ctest}"

top="$HOME"
if [ -n "${TARNIVO_SHOT_NAMESPACE:-}" ] && mount -t tmpfs -o size=1m,mode=755 tarnivo-shot /mnt; then
  top=/mnt
  trap 'umount -l /mnt 2>/dev/null; e2e_cleanup' EXIT
fi
drive() {  # PATH loaded|empty [VOLUME]
  mkdir -p "$1"
  if [ "$2" = loaded ]; then
    head -c 8192 /dev/zero >"$1/dataset.dat"
    echo "$3" >"$1/IM"
  fi
}
local_cd="$top/cdrom"
vega="$top/hosts/vega/cdrom"
rigel="$top/hosts/rigel/cdrom"
deneb="$top/hosts/deneb/cdrom"
drive "$local_cd" loaded 1
drive "$vega" loaded 2
drive "$rigel" empty
mkdir -p "$(dirname "$deneb")"
echo "not mounted" >"$deneb"
printf '%s\n' "$local_cd" "$vega" "$rigel" "$deneb" >"$(resource_file)"

start_x
start_tarnivo
wait_for 20 rows_are 4 || fail "$(visible_rows) rows shown, expected 4"
click_widget '*mainrc.ctr.path' 2

row_is() {  # ROW ICON LABEL COLOUR
  [ "$(icon_kind "$(row_icon "$1")")" = "$2" ] && [ "$(row_label "$1")" = "$3" ] &&
    [ "$(text_colour "$(row_path "$1")")" = "$4" ]
}
expect_row() {
  wait_for 20 row_is "$@" ||
    fail "row $1: $(icon_kind "$(row_icon "$1")"), '$(row_label "$1")' in $(text_colour "$(row_path "$1")"); expected $2, '$3' in $4"
}
expect_row 1 loaded "$local_cd  (Volume 1)" black
expect_row 2 loaded "$vega  (Volume 2)" crimson
expect_row 3 empty "$rigel" black
expect_row 4 invalid "$deneb" black
wait_last_text 20 "$(status_window)" " " || fail "status line: '$(status_text)', expected it cleared by the click"
# Legible: the selected path in crimson and the others in black stand out from the list's
# background (the colour most of a path button shows) by their lightness, at 3.5:1 and 7:1
# at least (contrast ratios as the web's accessibility guidelines count them).
contrast_on_list() {  # ROW R G B: the contrast of that colour with the row's background
  window_pixels "$(row_path "$1")" | awk -v r="$2" -v g="$3" -v b="$4" '
    function lin(v) { v /= 255; return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ^ 2.4 }
    function lum(r, g, b) { return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b) }
    { n[$3 " " $4 " " $5]++ }
    END {
      for (c in n) if (n[c] > most) { most = n[c]; bg = c }
      split(bg, k, " "); a = lum(k[1], k[2], k[3]); t = lum(r, g, b)
      printf "%.2f\n", (a > t ? a + 0.05 : t + 0.05) / (a > t ? t + 0.05 : a + 0.05)
    }'
}
crimson_ratio=$(contrast_on_list 2 $RGB_CRIMSON)
black_ratio=$(contrast_on_list 1 $RGB_BLACK)
awk -v c="$crimson_ratio" -v b="$black_ratio" 'BEGIN { exit !(c >= 3.5 && b >= 7) }' ||
  fail "the paths are hard to read on the list: crimson at $crimson_ratio:1, black at $black_ratio:1"
note "contrast on the list: crimson $crimson_ratio:1, black $black_ratio:1"
# Eject is drawn sensitive (black label) once an entry is selected.
wait_for 20 eval '[ "$(count_colour "$(widget_window "*buttonArea.Eject")" $RGB_BLACK)" -gt 0 ]' ||
  fail "Eject is not drawn sensitive"

# The pointer away from the window, so that the picture shows no cursor over a row.
xdotool mousemove --sync 1200 1000
mkdir -p "$TARNIVO_BUILD_DIR/screenshot"
screenshot "$WIN" "$TARNIVO_BUILD_DIR/screenshot/tarnivo.png"
[ -s "$TARNIVO_BUILD_DIR/screenshot/tarnivo.png" ] || fail "no picture written"
note "picture: $TARNIVO_BUILD_DIR/screenshot/tarnivo.png"

click_widget '*buttonArea.Cancel'
wait_exit 20
