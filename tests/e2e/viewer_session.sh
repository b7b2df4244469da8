#!/usr/bin/env bash
# Whole-program test of the staged viewer under X: it opens where the settings say, is
# dragged by its background, is closed by its own button and then writes its settings;
# started without any skin it says so and ends instead of leaving an invisible window.
set -euo pipefail
build=${1:?build folder}
work=$(mktemp -d /tmp/cirrane-e2e-XXXXXX)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Polls a command for up to 10 s.
wait_for() {
  for _ in $(seq 1 200); do
    if eval "$1"; then return 0; fi
    sleep 0.05
  done
  return 1
}

mkdir -p "$work/prog"
cp -r "$build/Cirrane/." "$work/prog/"
printf 'TownCode=1004\r\nTownName=Amb\xe9rieu\r\nWindPosX=150\r\nWindPosY=120\r\nSkinName=Default\r\n' >"$work/prog/Cirrane.ini"

# The close button's rectangle is the first line of the default skin's geometry.
read -r close_x close_y _ <"$(dirname "$0")/../../data/skin/geometry.txt"

# --- a normal session -------------------------------------------------------------
(cd "$work" && exec "$work/prog/cirrane") &
pid=$!
wait_for 'xdotool search --name "^wxWidgets$" >/dev/null 2>&1' || fail "no window appeared"
win=$(xdotool search --name "^wxWidgets$" | head -n 1)
wait_for '[ "$(xdotool getwindowgeometry "$win" | sed -n "s/.*Position: \([0-9-]*,[0-9-]*\).*/\1/p")" = "150,120" ]' ||
  fail "window not at the saved position: $(xdotool getwindowgeometry "$win")"

# Drag by the background, between the title strip and the report area.
xdotool mousemove 450 160 mousedown 1
xdotool mousemove 475 170
xdotool mousemove 500 180
xdotool mouseup 1
wait_for '[ "$(xdotool getwindowgeometry "$win" | sed -n "s/.*Position: \([0-9-]*,[0-9-]*\).*/\1/p")" = "200,140" ]' ||
  fail "drag did not move the window by (50, 20): $(xdotool getwindowgeometry "$win")"

# The skin's own close button ends the program.
xdotool mousemove $((200 + close_x + 8)) $((140 + close_y + 8)) click 1
wait_for '! kill -0 "$pid" 2>/dev/null' || fail "close button did not end the program"
wait "$pid" || fail "viewer exited with status $?"
pid=

expected=$(printf '// Cirrane settings file\r\n// Please, do not manually edit this file\r\nTownCode=01004\r\nTownName=Amb\xe9rieu\r\nWindPosX=200\r\nWindPosY=140\r\nSkinName=Default\r\n// End of configuration file\r\n' | od -An -tx1)
actual=$(od -An -tx1 "$work/prog/Cirrane.ini")
[ "$expected" = "$actual" ] || fail "settings file differs: $(cat -A "$work/prog/Cirrane.ini")"
[ ! -e "$work/prog/Cirrane.ini.tmp" ] || fail "temporary settings file left behind"

# --- no skin anywhere -------------------------------------------------------------
rm -rf "$work/prog/Skins" "$work/prog/Cirrane.ini"
(cd "$work" && exec "$work/prog/cirrane") &
pid=$!
wait_for 'xdotool search --name "^Erreur$" >/dev/null 2>&1' || fail "no skin error shown"
box=$(xdotool search --name "^Erreur$" | head -n 1)
xdotool windowfocus --sync "$box" key Return
wait_for '! kill -0 "$pid" 2>/dev/null' || fail "program still running after the skin error"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -ne 0 ] || fail "a start without skin reported success"
[ ! -e "$work/prog/Cirrane.ini" ] || fail "a failed start wrote settings"
echo "viewer session: ok"
