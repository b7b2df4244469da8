#!/usr/bin/env bash
# Whole-program test of the staged viewer under GNOME's window manager (mutter, on an X display
# of its own): the window gets no frame and keeps its mask's outline, with the desktop
# showing through its holes; its minimise button and Ctrl+M minimise it and activating it
# brings it back unchanged; the settings and About dialogs open and close; Alt+F4 ends it
# with status 0 and its settings written.
set -euo pipefail
build=${1:?build folder}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../tools/script_helpers.sh"

if [ -z "${CIRRANE_UNDER_MUTTER:-}" ]; then
  exec env CIRRANE_UNDER_MUTTER=1 bash "$here/../support/mutter_session.sh" --size 1280x1024 -- \
    bash "$0" "$@"
fi

work=$(mktemp -d /tmp/cirrane-mutter-XXXXXX)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# What mutter said goes with any failure.
mutter_fail() { fail "$*; mutter said: $(tail -n 20 "$MUTTER_SESSION_LOG")"; }

mkdir -p "$work/prog"
cp -r "$build/Cirrane/." "$work/prog/"
rm -f "$work/prog/Cirrane.ini"
printf 'TownCode=1004\r\nTownName=Amb\xe9rieu\r\nWindPosX=150\r\nWindPosY=120\r\nSkinName=Default\r\n' >"$work/prog/Cirrane.ini"
# The minimise button's rectangle is the second line of the default skin's geometry.
minimise_at=$(sed -n 2p "$here/../../data/skin/geometry.txt")
read -r minimise_x minimise_y _ <<<"$minimise_at"

pixels() { xwd -root -silent | /usr/bin/python3 "$here/screen_pixel.py" "$@" | paste -sd' '; }
# Client (100, 100) lies inside the window, which will be at (150, 120). mutter paints its own
# desktop, so it is read before the window comes, once mutter has painted it (never black).
wait_for '[ "$(pixels 250,220)" != 000000 ]' || mutter_fail "mutter painted no desktop"
desktop=$(pixels 250,220)
# Two of the mask's holes, beside the tab (client (300, 2) and (440, 2)), on the screen.
holes="450,122 590,122"
# The same colours give or take the window's shadow, which mutter draws around the outline
# and which darkens the holes a little: at most 0x18 per channel. An unmasked window fills
# them with black.
near() {
  local a b i bits d
  read -ra a <<<"$1"
  read -ra b <<<"$2"
  [ ${#a[@]} -eq ${#b[@]} ] || return 1
  for i in "${!a[@]}"; do
    for bits in 16 8 0; do
      d=$(( ((16#${a[$i]} >> bits) & 255) - ((16#${b[$i]} >> bits) & 255) ))
      [ ${d#-} -le 24 ] || return 1
    done
  done
}

desktop_at_holes=$(pixels $holes)

(cd "$work" && exec "$work/prog/cirrane" 2>"$work/stderr") &
pid=$!
wait_for 'xdotool search --onlyvisible --name "^wxWidgets$" >/dev/null 2>&1' || mutter_fail "no window appeared"
win=$(xdotool search --onlyvisible --name "^wxWidgets$" | head -n 1)

wm_state() { xprop -id "$win" WM_STATE 2>/dev/null | sed -n 's/.*window state: //p'; }
geometry() { xdotool getwindowgeometry "$win" 2>/dev/null | sed -n 's/.*Position: \([0-9-]*,[0-9-]*\).*/\1/p; s/.*Geometry: //p' | paste -sd' '; }

wait_for '[ "$(wm_state)" = Normal ]' || mutter_fail "window not in the normal state: $(wm_state)"
wait_for '[[ "$(geometry)" == 150,120* ]]' || mutter_fail "window not at the saved place: $(geometry)"
placed=$(geometry)

# No frame: mutter adds no decoration, keeps the window a child of the root, and draws the
# desktop through the mask's holes (its own background, painted over the root window's).
# mutter gives no _NET_FRAME_EXTENTS to a window it does not frame unless asked; if present
# they must be zero.
extents=$(xprop -id "$win" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.* = //p')
[ -z "$extents" ] || [ "$extents" = "0, 0, 0, 0" ] || mutter_fail "a frame was added: _NET_FRAME_EXTENTS $extents"
[[ "$placed" == *" 460x380" ]] || mutter_fail "not the skin's size: $placed"
parent=$(xwininfo -tree -id "$win" | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p')
root=$(xwininfo -root | sed -n 's/.*Window id: \(0x[0-9a-f]*\).*/\1/p')
[ "$parent" = "$root" ] || mutter_fail "window reparented into $parent"
# The window is on the desktop with its outline: client (300, 5), beside the default mask's
# tab, is cut away, (100, 100) is not, and shows the window instead of the desktop.
shown_shaped() {
  [ "$(/usr/bin/python3 "$here/window_shape.py" "$win" 300,5 100,100 | paste -sd' ')" = "out in" ] &&
    [ "$(pixels 250,220)" != "$desktop" ] && near "$(pixels $holes)" "$desktop_at_holes"
}
wait_for shown_shaped || mutter_fail "not shown with its outline; (100, 100) shows $(pixels 250,220), the desktop $desktop; the holes show $(pixels $holes), the desktop $desktop_at_holes"

# Brings the window back as a task list does, then checks nothing moved.
restore() {
  xdotool windowactivate "$win" 2>/dev/null || true
  wait_for '[ "$(wm_state)" = Normal ]' || mutter_fail "$1: not restored by activation: $(wm_state)"
  wait_for '[ "$(geometry)" = "$placed" ]' || mutter_fail "$1: came back changed: $(geometry), was $placed"
  wait_for shown_shaped || mutter_fail "$1: came back without its outline or unseen"
}

# --- each way to minimise: Iconic, then back by activation -------------------------
minimise_by_button() { xdotool mousemove $((150 + minimise_x + 8)) $((120 + minimise_y + 8)) click 1; }
minimise_by_key() { xdotool windowfocus --sync "$win" key ctrl+m; }
for way in minimise_by_button minimise_by_key; do
  "$way"
  wait_for '[ "$(wm_state)" = Iconic ]' || mutter_fail "$way: not minimised: $(wm_state)"
  restore "$way"
done

# --- the dialogs open over the window and close ------------------------------------
xdotool windowfocus --sync "$win" key ctrl+comma
wait_for 'xdotool search --onlyvisible --name "^Cirrane::Réglages$" >/dev/null 2>&1' || mutter_fail "settings dialog not shown"
dialog=$(xdotool search --onlyvisible --name "^Cirrane::Réglages$" | head -n 1)
xdotool windowfocus --sync "$dialog" key Escape
wait_for '! xdotool search --onlyvisible --name "^Cirrane::Réglages$" >/dev/null 2>&1' || mutter_fail "settings dialog not closed"

xdotool windowfocus --sync "$win" key F1
wait_for 'xdotool search --onlyvisible --name "^A propos de Cirrane...$" >/dev/null 2>&1' || mutter_fail "About dialog not shown"
dialog=$(xdotool search --onlyvisible --name "^A propos de Cirrane...$" | head -n 1)
# The About dialog has a close box: the system's close request ends it.
xdotool windowfocus --sync "$dialog" key alt+F4
wait_for '! xdotool search --onlyvisible --name "^A propos de Cirrane...$" >/dev/null 2>&1' || mutter_fail "About dialog not closed by Alt+F4"
kill -0 "$pid" 2>/dev/null || fail "the viewer ended with the About dialog"

# --- Alt+F4 on the main window ends the program, which saves its settings -------------
rm "$work/prog/Cirrane.ini"
xdotool windowfocus --sync "$win" key alt+F4
wait_for '! kill -0 "$pid" 2>/dev/null' || mutter_fail "Alt+F4 did not end the viewer"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "the viewer ended with status $status after Alt+F4: $(cat "$work/stderr")"
grep -q "^WindPosX=150" "$work/prog/Cirrane.ini" 2>/dev/null || fail "settings not written at Alt+F4"
echo "viewer under mutter: ok"
