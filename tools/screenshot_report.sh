#!/usr/bin/env bash
# Takes a screenshot of the staged viewer showing a report from the relay, itself fed by the fake upstream.
# Usage: tools/screenshot_report.sh BUILD_DIR OUTPUT.png [TOWN_CODE]
# Runs itself under Xvfb when no display is set; needs xdotool and ImageMagick's import.
set -euo pipefail
build=$(realpath "${1:?build folder}")
out=$(realpath -m "${2:?output picture}")
town=${3:-74093}

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$build" "$out" "$town"
fi

here=$(dirname "$(realpath "$0")")
source "$here/script_helpers.sh"
geometry="$here/../data/skin/geometry.txt"
work=$(mktemp -d /tmp/cirrane-shot-XXXXXX)
upstream_pid=
relay_pid=
viewer_pid=
cleanup() {
  [ -n "$viewer_pid" ] && kill "$viewer_pid" 2>/dev/null || true
  [ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null || true
  [ -n "$upstream_pid" ] && kill "$upstream_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$build/tests/fake-upstream" >"$work/upstream.out" &
upstream_pid=$!
wait_for '[ -s "$work/upstream.out" ]' || { echo "fake upstream did not start" >&2; exit 1; }
upstream=$(head -n 1 "$work/upstream.out")
"$build/Relais/cirrane-relais" --listen 127.0.0.1:0 --forecast-url "$upstream" --geo-url "$upstream" \
  --cache-dir "$work/cache" >"$work/relay.out" &
relay_pid=$!
wait_for 'grep -q "listening on" "$work/relay.out"' || { echo "relay did not start" >&2; exit 1; }
base=$(sed -n 's/.*listening on //p' "$work/relay.out")

win_x=100
win_y=100
mkdir -p "$work/prog"
cp -r "$build/Cirrane/." "$work/prog/"
printf 'TownCode=%05d\r\nWindPosX=%d\r\nWindPosY=%d\r\nSkinName=Default\r\nServiceUrl=%s\r\n' \
  "$town" "$win_x" "$win_y" "$base" >"$work/prog/Cirrane.ini"

(cd "$work/prog" && exec ./cirrane) &
viewer_pid=$!
wait_for 'xdotool search --name "^wxWidgets$" >/dev/null 2>&1' || { echo "no viewer window" >&2; exit 1; }

# The window's client origin is its origin, and the skin's rectangles are client coordinates.
read -r bx by bw bh < <(sed -n 4p "$geometry")
xdotool mousemove $((win_x + bx + bw / 2)) $((win_y + by + bh / 2)) click 1
# The loopback transfers take milliseconds; the wait covers painting the report.
sleep 1.5
read -r width height < <(identify -format '%w %h\n' "$here/../data/skin/normal.png")
import -window root -crop "${width}x${height}+${win_x}+${win_y}" +repage "$out"
echo "$out"
