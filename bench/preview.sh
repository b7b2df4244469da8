#!/usr/bin/env bash
# Vestora's preview of a 1000 x 700 skin with hover: the redraw after a typing pause beside
# decoding the four pictures once (target: redraw within 50 ms); a frame of a drag at 1:1 and
# at 4x in a 1000 x 750 preview beside a plain 1:1 blit of the same area, and of the report area
# with its sample report (target: 16 ms), and "Détecter les boutons" (target: 200 ms); and
# opening the skin with its pictures written (target: within 1 s). Then large art: a drag frame
# over RGBA pictures of 2048 x 2048 (target: 16 ms) and "Détecter les boutons" over dithered
# art of 4096 x 4096 (target: 1 s).
# Usage: bench/preview.sh [build folder] [runs]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
runs="${2:-15}"

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$build" "$runs"
fi

cmake --build "$build" --target preview_bench >/dev/null
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
"$build/bench/preview_bench" "$root/data/skin" "$scratch" "$runs"
