#!/usr/bin/env bash
# Whole-program test of the staged viewer as a screen reader and a keyboard user meet it: on a
# session bus of its own with the accessibility bus, the window is "Cirrane" with five named
# push buttons; Tab reaches them; F5 refreshes against the loopback service and the report's
# text becomes the report view's description; libcurl is loaded only then; Ctrl+Right moves
# the window a pixel and Ctrl+Q closes it with the new place saved.
set -euo pipefail
build=${1:?build folder}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../tools/script_helpers.sh"

# A private session bus, so the test needs no desktop session and leaves nothing behind.
if [ -z "${CIRRANE_A11Y_SESSION:-}" ]; then
  exec env CIRRANE_A11Y_SESSION=1 dbus-run-session -- bash "$0" "$@"
fi

work=$(mktemp -d /tmp/cirrane-e2e-XXXXXX)
pid=
server_pid=
bus_pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

start_accessibility_bus "$work/bus.log"

"$build/tests/forecast-server" >"$work/server.out" &
server_pid=$!
wait_for '[ -s "$work/server.out" ]' || fail "the forecast service did not start"
service=$(head -n 1 "$work/server.out")

mkdir -p "$work/prog"
cp -r "$build/Cirrane/." "$work/prog/"
printf 'TownCode=1004\r\nWindPosX=150\r\nWindPosY=120\r\nSkinName=Default\r\nServiceUrl=%s\r\n' \
  "$service" >"$work/prog/Cirrane.ini"

# GLib's plain network monitor takes the machine for on-line, so the refresh starts even
# where no default route exists. The bridge to the accessibility bus must not be switched off.
(cd "$work" && unset NO_AT_BRIDGE && GIO_USE_NETWORK_MONITOR=base exec "$work/prog/cirrane") &
pid=$!
wait_for 'xdotool search --name "^wxWidgets$" >/dev/null 2>&1' || fail "no window appeared"
win=$(xdotool search --name "^wxWidgets$" | head -n 1)

# Debian's own Python, where python3-pyatspi is installed, whatever python3 the PATH finds first.
tree() { /usr/bin/python3 "$here/accessible_tree.py" "$pid" "$@" 2>/dev/null; }

expected=$'frame Cirrane\nbutton Fermer\nbutton Réduire\nbutton Réglages\nbutton Actualiser\nbutton A propos de Cirrane'
wait_for '[ "$(tree buttons)" = "$expected" ]' || fail "accessible tree: $(tree buttons)"

grep -q libcurl "/proc/$pid/maps" && fail "libcurl loaded before the first refresh"

# The keyboard on the window; it opens on the report, and Tab goes to the first button.
xdotool windowfocus --sync "$win"
xdotool mousemove 450 160
wait_for '[ "$(tree focused)" = "Prévisions" ]' || fail "focus at start: $(tree focused)"
xdotool key Tab
wait_for '[ "$(tree focused)" = "Fermer" ]' || fail "focus after Tab: $(tree focused)"
xdotool key Tab
wait_for '[ "$(tree focused)" = "Réduire" ]' || fail "focus after two Tabs: $(tree focused)"

xdotool key F5
described() { tree describe "Prévisions"; }
wait_for '[[ "$(described)" == *"Ambérieu-en-Bugey"* ]]' || fail "report not described: $(described)"
text=$(described)
for part in "Soleil : lever 07h12 - coucher 18h58" "Températures : mini 1°C / maxi 11°C" "SO · 35 km/h"; do
  [[ "$text" == *"$part"* ]] || fail "the description lacks \"$part\": $text"
done
grep -q libcurl "/proc/$pid/maps" || fail "libcurl not loaded by the refresh"

xdotool key ctrl+Right
wait_for '[ "$(xdotool getwindowgeometry "$win" | sed -n "s/.*Position: \([0-9-]*,[0-9-]*\).*/\1/p")" = "151,120" ]' ||
  fail "Ctrl+Right did not move the window: $(xdotool getwindowgeometry "$win")"
xdotool key ctrl+q
wait_for '! kill -0 "$pid" 2>/dev/null' || fail "Ctrl+Q did not close the viewer"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "viewer exited with status $status"
grep -q $'^WindPosX=151\r$' "$work/prog/Cirrane.ini" || fail "place not saved: $(cat "$work/prog/Cirrane.ini")"
echo "viewer accessibility: ok"
