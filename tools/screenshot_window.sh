#!/usr/bin/env bash
# Regenerates docs/cirrane.png: the staged viewer with the default skin, shot under Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
out=${1:-$root/docs/cirrane.png}

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 800x600x24" "$0" "$@"
fi

work=$(mktemp -d)
trap 'kill $pid 2>/dev/null || true; rm -rf "$work"' EXIT
cp -r "$build/Cirrane/." "$work/"
printf 'WindPosX=20\r\nWindPosY=20\r\n' >"$work/Cirrane.ini"
# A light backdrop shows off the window's outline.
xsetroot -solid '#d8dee6' 2>/dev/null || true
(cd "$work" && exec ./cirrane) &
pid=$!
for _ in $(seq 1 100); do
  xdotool search --name '^wxWidgets$' >/dev/null 2>&1 && break
  sleep 0.05
done
sleep 0.5
read -r w h < <(identify -format '%w %h\n' "$root/data/skin/mask.png")
import -window root -crop "$((w + 40))x$((h + 40))+0+0" +repage "$out"
echo "wrote $out"
