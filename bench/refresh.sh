#!/usr/bin/env bash
# A full refresh against the loopback service (about 60 KB page, five pictures) beside fetching
# the same six resources with the same HTTP client and no parsing (target: at most 2 x).
# Usage: bench/refresh.sh [build folder] [runs]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
runs="${2:-30}"

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$build" "$runs"
fi

cmake --build "$build" --target refresh_bench cirrane_data >/dev/null
# The staged program folder holds the default skin and the shipped report template.
if [[ -x /usr/bin/time ]]; then
  /usr/bin/time -f "peak memory: %M KB" "$build/bench/refresh_bench" "$build/Cirrane" "$runs"
else
  "$build/bench/refresh_bench" "$build/Cirrane" "$runs"
fi
