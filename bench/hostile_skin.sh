#!/usr/bin/env bash
# A hostile skin chosen in the viewer: a 3 MB zlib stream of zeros announcing 16384 x 16384 pictures
# with hover (3 GiB once inflated). Time to the "cannot read" box and to the window on the default
# skin, and peak memory, beside the same start with the default skin chosen (the baseline).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${BUILD:-$root/build}")
source "$root/tools/script_helpers.sh"

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$@"
fi

work=$(mktemp -d /tmp/cirrane-hostile-XXXXXX)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

hostile=${HOSTILE_SKIN:-/tmp/cirrane-hostile-16384.hab}
if [ ! -s "$hostile" ]; then
  echo "making $hostile (3 GiB of zeros through zlib level 9)..."
  python3 - "$hostile" <<'PY'
import struct, sys, zlib
side = 16384
z = zlib.compressobj(9, zlib.DEFLATED, 15, 8)
with open(sys.argv[1] + '.part', 'wb') as out:
    out.write(z.compress(struct.pack('<3i', 1, side, side)))
    block = bytes(1 << 24)
    left = side * side * 3 * 4 + 88
    while left:
        n = min(left, len(block))
        out.write(z.compress(block[:n]))
        left -= n
    out.write(z.flush())
PY
  mv "$hostile.part" "$hostile"
fi
echo "hostile skin: $(stat -c %s "$hostile") bytes"

mkdir -p "$work/prog"
cp -r "$build/Cirrane/." "$work/prog/"
cp "$hostile" "$work/prog/Skins/Hostile.hab"

now() { date +%s.%N; }
# Starts the viewer on the named skin; prints seconds to the box (or "-") and to the window,
# and the peak memory in KB.
run() {
  printf 'SkinName=%s\r\nWindPosX=40\r\nWindPosY=40\r\n' "$1" >"$work/prog/Cirrane.ini"
  local start box=- shown
  start=$(now)
  (cd "$work" && exec /usr/bin/time -v -o "$work/time.txt" "$work/prog/cirrane") &
  pid=$!
  if [ "$1" != Default ]; then
    wait_for 'xdotool search --name "^Erreur$" >/dev/null 2>&1' ||
      wait_for 'xdotool search --name "^Erreur$" >/dev/null 2>&1' || fail "no \"cannot read\" box within 20 s"
    box=$(awk -v a="$(now)" -v b="$start" 'BEGIN { printf "%.3f", a - b }')
    xdotool windowfocus --sync "$(xdotool search --name "^Erreur$" | head -n 1)" key Return
  fi
  wait_for 'xdotool search --onlyvisible --name "^wxWidgets$" >/dev/null 2>&1' || fail "no window"
  shown=$(awk -v a="$(now)" -v b="$start" 'BEGIN { printf "%.3f", a - b }')
  sleep 1  # painted and settled, so the peak is the running window's
  # The viewer itself, so that time outlives it and writes its figures.
  kill "$(pgrep -P "$pid")"
  wait "$pid" 2>/dev/null || true
  pid=
  printf '%-8s box %6s s  window %6.3f s  peak %s KB\n' "$1" "$box" "$shown" \
    "$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")"
}
run Default
run Hostile
