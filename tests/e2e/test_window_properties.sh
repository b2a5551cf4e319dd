#!/usr/bin/env bash
# What the main window tells the desktop, as xprop reads it under mwm: its title and icon
# name in UTF-8, its process number beside its machine, and the loaded-CD picture as its
# icon, both as a bitmap with its mask and as the ARGB image.
. "$(dirname "$0")/lib.sh"
start_x
start_tarnivo
props=$(xprop -id "$WIN")
has() { grep -xF -- "$1" <<<"$props" >/dev/null || fail "no line '$1' in
$props"; }
has '_NET_WM_NAME(UTF8_STRING) = "Tarnivo"'
has '_NET_WM_ICON_NAME(UTF8_STRING) = "tarnivo"'
has "_NET_WM_PID(CARDINAL) = $TARNIVO_PID"
has "WM_CLIENT_MACHINE(STRING) = \"$(hostname)\""
grep -E $'^\t+bitmap id # to use for icon: 0x[0-9a-f]+$' <<<"$props" >/dev/null || fail "WM_HINTS names no icon bitmap"
grep -E $'^\t+bitmap id # of mask for icon: 0x[0-9a-f]+$' <<<"$props" >/dev/null || fail "WM_HINTS names no icon mask"

# xprop draws the ARGB icon: an @ for an opaque pixel (a full block in a UTF-8 locale), a
# blank for a clear one.
loaded='..................
......#######.....
.....#########....
....###########...
...#############..
..###############.
..###############.
..######...######.
..######...######.
..######...######.
..###############.
..###############.
...#############..
....###########...
.....#########....
......#######.....
..................
..................'
icon=$(xprop -id "$WIN" _NET_WM_ICON)
grep -xF '_NET_WM_ICON(CARDINAL) = 	Icon (18 x 18):' <<<"$icon" >/dev/null || fail "no 18 x 18 icon: $icon"
drawn=$(sed -n '2,19p' <<<"$icon" | sed -e 's/^\t//' -e 's/[@█]/#/g' -e 's/ /./g')
[ "$drawn" = "$loaded" ] || fail "the icon is not the loaded CD:
$drawn"

close_window "$WIN"
wait_exit 20
