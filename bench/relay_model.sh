#!/usr/bin/env bash
# Météo-France's AROME runs as the relay's source, at full size:
#  1. a synthetic run (1121 x 717 points, hours 0 to 51, the fields the pages read plus one they
#     skip each hour, CCSDS packing) written with ecCodes, served by Debian's nginx (byte ranges);
#  2. the relay's service reading it for every place of its table: wall time, CPU time (user +
#     system, all threads), peak resident memory (/usr/bin/time -v too), bytes received beside the
#     files' whole size;
#  3. every place's page served from it, with the calls made to the other upstreams (0 expected
#     for places in the grid).
# Usage: bench/relay_model.sh [build folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
source "$root/tools/script_helpers.sh"
cmake --build "$build" --target relay_model_bench >/dev/null
need_nginx
bench_work_folder TERM

# The newest run the relay would look for now (three-hourly, two hours past its time), and the one
# before the local day began, which a first start reads too so that today's pages come from runs.
run=$(( ( $(date +%s) - 7200 ) / 10800 * 10800 ))
early=$(( $(TZ=Europe/Paris date -d 'today 00:00' +%s) / 10800 * 10800 ))
runs=$( [ "$early" -lt "$run" ] && echo "$early $run" || echo "$run")
whole=0
for r in $runs; do
  echo "== writing a full-size run ($(date -u -d "@$r" +%Y-%m-%dT%H:%M:%SZ)) with ecCodes"
  start=$(date +%s.%N)
  bytes=$("$build/bench/relay_model_bench" make "$work/www" "$r")
  printf '  %-44s %12d bytes in %.0f s\n' "its 18 files, whole" "$bytes" "$(echo "$(date +%s.%N) - $start" | bc)"
  whole=$((whole + bytes))
done
count=$(wc -w <<<"$runs")

port=$(free_port)
mkdir -p "$work/nginx"
cat >"$work/nginx/nginx.conf" <<NGINX
user $(id -un);
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 256; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server { listen 127.0.0.1:$port; root $work/www; }
}
NGINX
"$nginx" -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' 2>"$work/nginx/stderr" &
pids+=($!)
for _ in $(seq 1 200); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.05; done

echo "== reading $count run(s) for every place, in the relay's service (this process), as a first start does"
/usr/bin/time -v -o "$work/time.txt" "$build/bench/relay_model_bench" ingest "http://127.0.0.1:$port/pnt/" "$work/cache" \
  >"$work/out.txt" 2>"$work/log.txt"
read -r wall cpu peak bytes sampled <<<"$(sed -n 1p "$work/out.txt")"
read -r pages model openmeteo calls <<<"$(sed -n 2p "$work/out.txt")"
printf '  %-44s %10.1f s  (%.1f s a run)\n' "wall time" "$wall" "$(echo "$wall / $count" | bc -l)"
printf '  %-44s %10.1f s  (%.1f s a run; bound 300 s)\n' "CPU time, user + system" "$cpu" "$(echo "$cpu / $count" | bc -l)"
printf '  %-44s %10d MB  (bound 400 MB)\n' "peak resident memory at the end of the reading" $((peak / 1024))
printf '  %-44s %10d MB\n' "peak resident memory, whole process (time -v)" \
  $(( $(awk -F': ' '/Maximum resident/ { print $2 }' "$work/time.txt") / 1024 ))
printf '  %-44s %10d bytes (%.1f %% of the files, %d a run)\n' "bytes received (byte ranges)" "$bytes" \
  "$(echo "100 * $bytes / $whole" | bc -l)" $((bytes / count))
printf '  %-44s %10d bytes a run\n' "the files whole" $((whole / count))
printf '  %-44s %10d\n' "places' points sampled" "$sampled"
echo "== every place's page"
printf '  %-44s %10d\n' "pages answered" "$pages"
printf '  %-44s %10d\n' "  from the run" "$model"
printf '  %-44s %10d\n' "  from Open-Meteo (outside the grid)" "$openmeteo"
printf '  %-44s %10d\n' "calls to the other upstreams" "$calls"
grep 'model run' "$work/log.txt" | sed 's/^/  log: /' || true
