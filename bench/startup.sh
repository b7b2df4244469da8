#!/usr/bin/env bash
# Start-up to first painted window, side by side under one Xvfb: the viewer; a baseline doing
# the same start-up work the window needs (skin read, shaped frame, five picture buttons, the
# report view on its empty page) in plain toolkit calls, so the gap to it is the viewer's own
# overhead; and a bare frame of the same size, so the gap to that is the window's whole cost.
# Then peak memory of the three, then skin loading against plain zlib.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
runs=${RUNS:-20}

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$@"
fi

cirrane="$build/bench/first_paint_cirrane"
parts="$build/bench/first_paint_parts"
minimal="$build/bench/first_paint_minimal"
cd "$build/Cirrane"   # the viewer and the baseline find ./Skins/Default.hab from here

echo "== start-up to first paint ($runs runs each)"
hyperfine -N --warmup 3 --runs "$runs" --export-json /tmp/cirrane-startup.json \
  "$cirrane" "$parts" "$minimal" >/dev/null
python3 - <<'PY'
import json
r = json.load(open('/tmp/cirrane-startup.json'))['results']
c, p, m = (x['median'] for x in r)
print(f"cirrane  median {c*1000:7.1f} ms")
print(f"parts    median {p*1000:7.1f} ms")
print(f"minimal  median {m*1000:7.1f} ms")
print(f"cirrane/parts    {c/p:5.2f}  (target <= 1.1)")
print(f"cirrane/minimal  {c/m:5.2f}  (target <= 1.35)")
print(f"parts/minimal    {p/m:5.2f}  (the window's own cost)")
# Processor time moves less than wall time when other work shares the machine.
cc, cp, cm = (x['user'] + x['system'] for x in r)
print(f"cpu time (mean)  cirrane {cc*1000:.1f} ms, parts {cp*1000:.1f} ms, minimal {cm*1000:.1f} ms: "
      f"cirrane/parts {cc/cp:4.2f}, cirrane/minimal {cc/cm:4.2f}")
PY

echo "== peak memory (max RSS, median of 5)"
peak() {
  for _ in 1 2 3 4 5; do /usr/bin/time -f %M "$1" 2>&1 >/dev/null | tail -n 1; done | sort -n | sed -n 3p
}
pc=$(peak "$cirrane"); pp=$(peak "$parts"); pm=$(peak "$minimal")
echo "cirrane  ${pc} KB"
echo "parts    ${pp} KB"
echo "minimal  ${pm} KB"
awk -v a="$pc" -v b="$pm" 'BEGIN { printf "cirrane/minimal  %5.2f  (target <= 1.25)\n", a / b }'
awk -v a="$pc" -v b="$pp" 'BEGIN { printf "cirrane/parts    %5.2f\n", a / b }'

echo "== skin loading"
"$build/bench/skin_load_bench"
