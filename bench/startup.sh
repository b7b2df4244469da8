#!/usr/bin/env bash
# Start-up to first painted window, the viewer against a minimal wx frame of the same
# size, under one Xvfb; then peak memory of both; then skin loading against plain zlib.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
runs=${RUNS:-20}

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$@"
fi

cirrane="$build/bench/first_paint_cirrane"
minimal="$build/bench/first_paint_minimal"
cd "$build/Cirrane"   # the viewer finds ./Skins/Default.hab from here

echo "== start-up to first paint ($runs runs each)"
hyperfine -N --warmup 3 --runs "$runs" --export-json /tmp/cirrane-startup.json \
  "$cirrane" "$minimal" >/dev/null
python3 - <<'PY'
import json
r = json.load(open('/tmp/cirrane-startup.json'))['results']
c, m = r[0]['median'], r[1]['median']
print(f"cirrane  median {c*1000:7.1f} ms")
print(f"minimal  median {m*1000:7.1f} ms")
print(f"ratio    {c/m:5.2f}  (target <= 1.3)")
PY

echo "== peak memory (max RSS, median of 5)"
peak() {
  for _ in 1 2 3 4 5; do /usr/bin/time -f %M "$1" 2>&1 >/dev/null | tail -n 1; done | sort -n | sed -n 3p
}
pc=$(peak "$cirrane"); pm=$(peak "$minimal")
echo "cirrane  ${pc} KB"
echo "minimal  ${pm} KB"
awk -v a="$pc" -v b="$pm" 'BEGIN { printf "ratio    %5.2f  (target <= 1.2)\n", a / b }'

echo "== skin loading"
"$build/bench/skin_load_bench"
