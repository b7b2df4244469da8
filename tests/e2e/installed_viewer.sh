#!/usr/bin/env bash
# Whole-program test of the installed layout: `cmake --install` into a temporary DESTDIR, then
# the installed viewer under X with a home of its own. The shipped skin, template and town
# files come from share/cirrane, the settings land in ~/.config/cirrane (a first file points
# at the local relay), a skin of the user's own in ~/.local/share/cirrane/Skins is used and
# listed with the shipped one, and nothing is written into the installed tree.
set -euo pipefail
build=${1:?build folder}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
source "$source_dir/tools/script_helpers.sh"
work=$(mktemp -d /tmp/cirrane-installed-XXXXXX)
pid=
server_pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# --- the installed tree ----------------------------------------------------------------
root=$work/root
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
usr=$root/usr
[ "$(ls "$root")" = usr ] || fail "files installed outside the prefix: $(ls "$root")"
for f in bin/cirrane bin/vestora bin/cirrane-relais share/cirrane/modele.txt share/cirrane/Skins/Default.hab \
  share/applications/fr.cirrane.Cirrane.desktop share/applications/fr.cirrane.Vestora.desktop \
  share/metainfo/fr.cirrane.Cirrane.metainfo.xml share/metainfo/fr.cirrane.Vestora.metainfo.xml \
  share/man/man1/cirrane.1.gz share/man/man1/vestora.1.gz share/man/man1/cirrane-relais.1.gz \
  share/icons/hicolor/scalable/apps/cirrane.svg share/icons/hicolor/scalable/apps/vestora.svg \
  lib/systemd/user/cirrane-relais.socket lib/systemd/user/cirrane-relais.service \
  lib/systemd/system/cirrane-relais-server.service \
  share/doc/cirrane/copyright share/doc/cirrane/changelog.gz; do
  [ -f "$usr/$f" ] || fail "not installed: $f"
done
for size in 16 22 24 32 48 64 128 256; do
  for app in cirrane vestora; do
    [ -f "$usr/share/icons/hicolor/${size}x${size}/apps/$app.png" ] || fail "no ${size}px icon for $app"
  done
done
[ "$(readlink "$usr/lib/systemd/user/sockets.target.wants/cirrane-relais.socket")" = ../cirrane-relais.socket ] ||
  fail "the relay's socket is not enabled for user sessions"
shipped_towns=$(cd "$source_dir/data/Datas" && ls -- *.cod | sort)
[ "$(cd "$usr/share/cirrane/Datas" && ls -- *.cod | sort)" = "$shipped_towns" ] || fail "town files differ"
grep -qx "ExecStart=/usr/bin/cirrane-relais" "$usr/lib/systemd/user/cirrane-relais.service" ||
  fail "the relay unit does not start the installed program"
grep -q "^ExecStart=/usr/bin/cirrane-relais " "$usr/lib/systemd/system/cirrane-relais-server.service" ||
  fail "the server unit does not start the installed program"
[ "$(find "$usr/lib/systemd/system" -name '*.wants' | wc -l)" = 0 ] || fail "installing enabled the server unit"
grep -qx "Exec=cirrane" "$usr/share/applications/fr.cirrane.Cirrane.desktop" || fail "desktop entry's Exec"

# --- a first start ----------------------------------------------------------------------
home=$work/home
mkdir -p "$home" "$work/cwd"
touch "$work/installed-mark"
start_installed() {
  (cd "$work/cwd" && exec env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$home" GIO_USE_NETWORK_MONITOR=base \
    "$usr/bin/cirrane" 2>"$work/stderr") &
  pid=$!
  wait_for 'xdotool search --name "^wxWidgets$" >/dev/null 2>&1' || fail "no window appeared"
  win=$(xdotool search --name "^wxWidgets$" | head -n 1)
  wait_for '[ -n "$(xdotool getwindowgeometry "$win" | sed -n "s/.*Position: //p")" ]' || fail "no position"
}
position_of() { xdotool getwindowgeometry "$win" | sed -n "s/.*Position: \([0-9-]*\),\([0-9-]*\).*/\1 \2/p"; }
size_of() { xdotool getwindowgeometry "$win" | sed -n "s/.*Geometry: \([0-9x]*\).*/\1/p"; }
# Clicks the middle of a w x h button at (bx, by) of the window.
click_in_window() {
  local x y
  read -r x y <<<"$(position_of)"
  xdotool mousemove $((x + $1 + $3 / 2)) $((y + $2 + $4 / 2)) click 1
}
wait_exit() {
  wait_for '! kill -0 "$pid" 2>/dev/null' || fail "viewer still running: $1"
  local status=0
  wait "$pid" || status=$?
  pid=
  [ "$status" -eq 0 ] || fail "viewer exited with status $status: $1 ($(cat "$work/stderr"))"
}

read -r close_x close_y close_w close_h <"$source_dir/data/skin/geometry.txt"
start_installed
click_in_window "$close_x" "$close_y" "$close_w" "$close_h"
wait_exit "first start"
settings=$home/.config/cirrane/Cirrane.ini
[ -f "$settings" ] || fail "no settings in ~/.config/cirrane: $(find "$home")"
grep -q $'^ServiceUrl=http://127.0.0.1:8611/\r$' "$settings" || fail "first settings miss the local relay: $(cat -A "$settings")"
grep -q $'^SkinName=Default\r$' "$settings" || fail "first settings: $(cat -A "$settings")"
[ "$(stat -c %a "$home/.config/cirrane")" = 700 ] || fail "settings folder is not private"
[ -d "$home/.local/share/cirrane/Skins" ] || fail "no user skin folder made"
[ -z "$(find "$root" -newer "$work/installed-mark")" ] || fail "the installed tree was written: $(find "$root" -newer "$work/installed-mark")"
[ -z "$(ls -A "$work/cwd")" ] || fail "files left in the working folder: $(ls -A "$work/cwd")"

# --- the user's own skin, the template and the town files --------------------------------
# A skin of another size, packed by the build's own tool from one-colour pictures.
solid_xpm() { # file width height colour
  local row
  row=$(printf "%${2}s" "" | tr ' ' a)
  { printf '/* XPM */\nstatic const char* p[] = {\n"%d %d 1 1",\n"a c %s",\n' "$2" "$3" "$4"
    for _ in $(seq 1 "$3"); do printf '"%s",\n' "$row"; done
    printf '};\n'; } >"$1"
}
solid_xpm "$work/mask.xpm" 460 380 "#000000"
solid_xpm "$work/normal.xpm" 460 380 "#336699"
solid_xpm "$work/active.xpm" 460 380 "#224466"
printf '420 10 26 26\n390 10 26 26\n10 340 28 28\n44 340 28 28\n78 340 28 28\n30 50\n' >"$work/geometry.txt"
"$build/pack_skin" "$work/mask.xpm" "$work/normal.xpm" "$work/active.xpm" - "$work/geometry.txt" \
  "$home/.local/share/cirrane/Skins/Mienne.hab" >/dev/null

"$build/tests/forecast-server" >"$work/server.out" &
server_pid=$!
wait_for '[ -s "$work/server.out" ]' || fail "the loopback forecast service did not start"
service=$(head -n 1 "$work/server.out")
printf 'TownCode=74093\r\nWindPosX=100\r\nWindPosY=100\r\nSkinName=Mienne\r\nServiceUrl=%s\r\n' "$service" >"$settings"

start_installed
[ "$(size_of)" = 460x380 ] || fail "the user's skin was not used: $(size_of)"

# The report is drawn from the installed template: without one the view would keep its empty page.
report_pixels() { xwd -id "$win" -silent | md5sum; }
before=$(report_pixels)
click_in_window 44 340 28 28
settled() {
  local a b
  a=$(report_pixels)
  sleep 0.5
  b=$(report_pixels)
  [ "$a" = "$b" ] && [ "$a" != "$before" ]
}
wait_for settled || fail "the report did not change after a refresh"

# The settings dialog finds the department of the saved town and both skins: its skin list,
# opened on the user's "Mienne", moves to the shipped "Default" with the Home key.
click_in_window 10 340 28 28
wait_for 'xdotool search --name "^Cirrane::R" >/dev/null 2>&1' || fail "no settings dialog"
dialog=$(xdotool search --name "^Cirrane::R" | head -n 1)
xdotool windowfocus --sync "$dialog"
xdotool key Tab Tab Home Tab Return
wait_for 'xdotool search --name "^Changement de skin$" >/dev/null 2>&1' ||
  fail "Valider did not take a new skin: the lists were not filled"
box=$(xdotool search --name "^Changement de skin$" | head -n 1)
xdotool windowfocus --sync "$box" key Return
wait_for '! xdotool search --name "^Changement de skin$" >/dev/null 2>&1' || fail "the notice stayed open"

click_in_window 420 10 26 26
wait_exit "user skin session"
expected=$(printf '// Cirrane settings file\r\n// Please, do not manually edit this file\r\nTownCode=74093\r\nTownName=Cran-Gevrier\r\nWindPosX=100\r\nWindPosY=100\r\nSkinName=Default\r\nServiceUrl=%s\r\n// End of configuration file\r\n' "$service" | od -An -tx1)
[ "$(od -An -tx1 "$settings")" = "$expected" ] || fail "settings after the session: $(cat -A "$settings")"
[ -z "$(find "$root" -newer "$work/installed-mark")" ] || fail "the installed tree was written"
echo "installed viewer: ok"
