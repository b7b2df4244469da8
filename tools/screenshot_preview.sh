#!/usr/bin/env bash
# Takes a screenshot of Vestora's form filled with the default skin's pictures and numbers, beside its preview.
# Usage: tools/screenshot_preview.sh BUILD_DIR OUTPUT.png
# Runs itself under Xvfb when no display is set; needs xdotool and ImageMagick's import.
set -euo pipefail
build=$(realpath "${1:?build folder}")
out=$(realpath -m "${2:?output picture}")

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "$0" "$build" "$out"
fi

here=$(dirname "$(realpath "$0")")
source "$here/script_helpers.sh"
work=$(mktemp -d /tmp/vestora-XXXXXX)
# The pictures as a designer would have them, in a folder of their own.
skin="$work/Bleu"
mkdir -p "$skin"
cp "$here/../data/skin/"*.png "$here/../data/skin/geometry.txt" "$skin/"
vestora_pid=
cleanup() {
  [ -n "$vestora_pid" ] && kill "$vestora_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$build/Vestora/vestora" &
vestora_pid=$!
wait_for 'xdotool search --name "^Vestora \(v1\)$" >/dev/null 2>&1' || fail "no Vestora window"
form=$(xdotool search --name "^Vestora \(v1\)$" | head -n 1)
xdotool windowmove "$form" 0 0
# Without a window manager, keys reach the window only once it is given the focus.
xdotool windowfocus --sync "$form"
sleep 0.5

# A name without .hab, so the list under the preview shows what a warning looks like.
fill_vestora_form_and_preview "$skin" "$skin/Bleu"
wait_for 'xdotool search --name "^Aperçu de la skin$" >/dev/null 2>&1' || fail "no preview window"
preview=$(xdotool search --name "^Aperçu de la skin$" | head -n 1)
sleep 1

# The pointer over the refresh button shows its hover picture.
eval "$(xdotool getwindowgeometry --shell "$preview")"
read -r bx by bw bh < <(sed -n 4p "$skin/geometry.txt")
# The picture starts under the row of the preview's switches; the refresh button is selected
# (outline and handles) with the pointer over it (its hover picture).
top=$((Y + ${CANVAS_TOP:-36}))
xdotool mousemove $((X + bx + bw / 2)) $((top + by + bh / 2)) click 1
sleep 0.5
right=$((X + WIDTH)); bottom=$((Y + HEIGHT))
eval "$(xdotool getwindowgeometry --shell "$form")"
[ $((Y + HEIGHT)) -gt "$bottom" ] && bottom=$((Y + HEIGHT))
import -window root -crop "${right}x${bottom}+0+0" +repage "$out"
echo "$out"
