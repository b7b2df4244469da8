#!/usr/bin/env bash
# The settings dialog on the shipped town data: opening on the largest department and
# switching between the two largest, beside a plain std::getline read of the same files
# (target: each under 0.1 s, the reading a small part of it).
# Usage: bench/options_dialog.sh [build folder] [runs]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
runs="${2:-15}"

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$build" "$runs"
fi

cmake --build "$build" --target options_dialog_bench cirrane_data >/dev/null
# The staged program folder: Datas copied from data/Datas and Skins/Default.hab.
"$build/bench/options_dialog_bench" "$build/Cirrane" "$runs"
