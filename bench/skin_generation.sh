#!/usr/bin/env bash
# Skin generation against zlib level 9 alone on the same bytes (target: at most 1.2x).
# Usage: bench/skin_generation.sh [build folder] [runs]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
runs="${2:-7}"
cmake --build "$build" --target skin_generation_bench >/dev/null
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
"$build/bench/skin_generation_bench" "$root/data/skin" "$scratch" "$runs"
