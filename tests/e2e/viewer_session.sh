#!/usr/bin/env bash
# Whole-program test of the staged viewer under X: it opens where the settings say, is
# dragged by its background, is closed by its own button and then writes its settings;
# a damaged chosen skin is told once and the default skin takes over; a settings file it
# cannot read is left alone, and a save that fails is told; started without any skin it
# says so and ends instead of leaving an invisible window.
set -euo pipefail
build=${1:?build folder}
source "$(dirname "$0")/../../tools/script_helpers.sh"
work=$(mktemp -d /tmp/cirrane-e2e-XXXXXX)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/prog"
cp -r "$build/Cirrane/." "$work/prog/"
printf 'TownCode=1004\r\nTownName=Amb\xe9rieu\r\nWindPosX=150\r\nWindPosY=120\r\nSkinName=Default\r\n' >"$work/prog/Cirrane.ini"

# The close button's rectangle is the first line of the default skin's geometry.
read -r close_x close_y _ <"$(dirname "$0")/../../data/skin/geometry.txt"

geometry_of() { xdotool getwindowgeometry "$1"; }
position_of() { geometry_of "$1" | sed -n "s/.*Position: \([0-9-]*\),\([0-9-]*\).*/\1 \2/p"; }
size_of() { geometry_of "$1" | sed -n "s/.*Geometry: \([0-9x]*\).*/\1/p"; }
no_temp_left() { ! compgen -G "$work/prog/Cirrane.ini.*" >/dev/null; }

# Starts the staged viewer from the work folder, standard error into $work/stderr.
start_viewer() {
  (cd "$work" && exec "$work/prog/cirrane" 2>"$work/stderr") &
  pid=$!
}

# Waits for the main window, then clicks its own close button.
close_by_button() {
  wait_for 'xdotool search --name "^wxWidgets$" >/dev/null 2>&1' || fail "no window appeared"
  local w x y
  w=$(xdotool search --name "^wxWidgets$" | head -n 1)
  wait_for '[ -n "$(position_of "$w")" ]' || fail "window has no position"
  read -r x y <<<"$(position_of "$w")"
  xdotool mousemove $((x + close_x + 8)) $((y + close_y + 8)) click 1
}

# Answers the one "Erreur" box.
dismiss_error() {
  wait_for 'xdotool search --name "^Erreur$" >/dev/null 2>&1' || fail "no error box shown: $1"
  local box
  box=$(xdotool search --name "^Erreur$" | head -n 1)
  xdotool windowfocus --sync "$box" key Return
  wait_for '! xdotool search --name "^Erreur$" >/dev/null 2>&1' || fail "error box still open: $1"
}

wait_exit() {
  wait_for '! kill -0 "$pid" 2>/dev/null' || fail "program still running: $1"
  local status=0
  wait "$pid" || status=$?
  pid=
  [ "$status" -eq 0 ] || fail "viewer exited with status $status: $1"
}

# --- a normal session -------------------------------------------------------------
(cd "$work" && exec "$work/prog/cirrane") &
pid=$!
wait_for 'xdotool search --name "^wxWidgets$" >/dev/null 2>&1' || fail "no window appeared"
win=$(xdotool search --name "^wxWidgets$" | head -n 1)
wait_for '[ "$(xdotool getwindowgeometry "$win" | sed -n "s/.*Position: \([0-9-]*,[0-9-]*\).*/\1/p")" = "150,120" ]' ||
  fail "window not at the saved position: $(xdotool getwindowgeometry "$win")"
default_size=$(size_of "$win")

# Drag by the background, between the title strip and the report area. Each step waits for
# the window to follow, as a hand does: GTK may drop a motion that a release follows within
# the same instant, which no pointer but a script produces.
at_position() { [ "$(xdotool getwindowgeometry "$win" | sed -n "s/.*Position: \([0-9-]*,[0-9-]*\).*/\1/p")" = "$1" ]; }
xdotool mousemove 450 160 mousedown 1
xdotool mousemove 475 170
wait_for 'at_position 175,130' || fail "drag did not follow the first step: $(xdotool getwindowgeometry "$win")"
xdotool mousemove 500 180
wait_for 'at_position 200,140' || true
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
no_temp_left || fail "temporary settings file left behind: $(ls "$work/prog")"

# --- a damaged chosen skin ----------------------------------------------------------
# Told once, then the default skin's window, from which the settings stay reachable; the
# chosen name is written back as it was.
head -c 300 "$work/prog/Skins/Default.hab" >"$work/prog/Skins/Nuit.hab"
printf 'TownCode=1004\r\nTownName=Amb\xe9rieu\r\nWindPosX=150\r\nWindPosY=120\r\nSkinName=Nuit\r\n' >"$work/prog/Cirrane.ini"
start_viewer
dismiss_error "damaged skin"
wait_for 'xdotool search --name "^wxWidgets$" >/dev/null 2>&1' || fail "no window after the skin error"
win=$(xdotool search --name "^wxWidgets$" | head -n 1)
wait_for '[ "$(size_of "$win")" = "$default_size" ]' || fail "not the default skin's size: $(size_of "$win")"
! xdotool search --name "^Erreur$" >/dev/null 2>&1 || fail "a second error box"
close_by_button
wait_exit "damaged skin"
expected=$(printf '// Cirrane settings file\r\n// Please, do not manually edit this file\r\nTownCode=01004\r\nTownName=Amb\xe9rieu\r\nWindPosX=150\r\nWindPosY=120\r\nSkinName=Nuit\r\n// End of configuration file\r\n' | od -An -tx1)
actual=$(od -An -tx1 "$work/prog/Cirrane.ini")
[ "$expected" = "$actual" ] || fail "settings after a damaged skin: $(cat -A "$work/prog/Cirrane.ini")"
rm "$work/prog/Skins/Nuit.hab"

# --- a settings file that cannot be read --------------------------------------------
# A folder in its place fails for root too. It runs on the defaults, says so once, and
# leaves the folder and what is in it alone.
rm "$work/prog/Cirrane.ini"
mkdir "$work/prog/Cirrane.ini"
printf 'mine\n' >"$work/prog/Cirrane.ini/keep"
start_viewer
close_by_button
wait_exit "unreadable settings"
notice="cirrane: cannot read $work/prog/Cirrane.ini: Is a directory; using the default settings"
[ "$(grep -cF "cannot read" "$work/stderr")" -eq 1 ] && grep -qxF "$notice" "$work/stderr" ||
  fail "expected one notice, got: $(cat "$work/stderr")"
[ -d "$work/prog/Cirrane.ini" ] && [ "$(ls "$work/prog/Cirrane.ini")" = keep ] &&
  [ "$(cat "$work/prog/Cirrane.ini/keep")" = mine ] || fail "the unreadable settings were touched"
no_temp_left || fail "temporary settings file left behind: $(ls "$work/prog")"
rm -r "$work/prog/Cirrane.ini"

# --- a save that fails ----------------------------------------------------------------
# The file is readable (absent) at the start; a folder put in its place while the window is
# open makes the save at exit fail, for root too.
start_viewer
wait_for 'xdotool search --name "^wxWidgets$" >/dev/null 2>&1' || fail "no window appeared"
mkdir "$work/prog/Cirrane.ini"
close_by_button
dismiss_error "failed save"
wait_exit "failed save"
[ -d "$work/prog/Cirrane.ini" ] && [ -z "$(ls "$work/prog/Cirrane.ini")" ] || fail "the folder was touched"
no_temp_left || fail "temporary settings file left behind: $(ls "$work/prog")"
rm -r "$work/prog/Cirrane.ini"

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
