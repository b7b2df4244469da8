#!/usr/bin/env bash
# The page relay under load, against a fake upstream on loopback:
#  1. warm-cache page answers per second (wrk) beside Debian's nginx serving the same bytes as a
#     static file, both keeping connections alive (target: ratio at least 0.8), and both closing
#     each connection (ratio reported);
#  2. a cold page's time minus the fake upstream's own time for the two calls it makes (target: at most 5 ms);
#  3. resident memory after 30,000 distinct places, bounded by the places kept (--max-places);
#  4. 10,000 open connections: the relay's resident memory growth (target: under 100 MB) and a
#     picture's time beside the same with nothing open (target: under 50 ms);
#  5. a 40 MiB header flood: resident memory afterwards (target: within 5 MB of before);
#  6. 1,000 page requests waiting on a stalled upstream: a picture's and a cached page's time
#     beside the same with nothing waiting (target: under 50 ms).
# Usage: bench/relay.sh [build folder]
# (environment: SECONDS_WRK=10 CONNECTIONS=32 COLD=50 PLACES=30000 IDLE=10000 WAITING=1000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
source "$root/tools/script_helpers.sh"
duration=${SECONDS_WRK:-10}
connections=${CONNECTIONS:-32}
cold=${COLD:-50}

idle=${IDLE:-10000}
waiting=${WAITING:-1000}

cmake --build "$build" --target cirrane-relais fake-upstream relay_memory_bench >/dev/null
# Every connection is a descriptor, on both ends.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
ulimit -n 65536 2>/dev/null || true
[ "$(ulimit -n)" -gt $((idle + 1000)) ] || { echo "bench: ulimit -n is $(ulimit -n), too low for $idle connections" >&2; exit 1; }
need_nginx
bench_work_folder TERM

up_port=$(free_port)
"$build/tests/fake-upstream" --port "$up_port" >"$work/upstream.out" 2>/dev/null &
upstream_pid=$!
pids+=($upstream_pid)
wait_line "$work/upstream.out" "http://"
upstream="http://127.0.0.1:$up_port/"

relay_port=$(free_port)
"$build/Relais/cirrane-relais" --listen "127.0.0.1:$relay_port" --forecast-url "$upstream" \
  --geo-url "$upstream" --cache-dir "$work/cache" --max-waiting $((waiting + 500)) >"$work/relay.out" 2>"$work/relay.log" &
relay_pid=$!
pids+=($relay_pid)
wait_line "$work/relay.out" "listening on"
relay="http://127.0.0.1:$relay_port"
page="/FR/mameteo/prevVille.jsp?LIEUID=FR74093"

# 1. Warm cache.
curl -sf -o "$work/page.htm" "$relay$page"
rps() { wrk -t2 -c"$connections" -d"${duration}s" "$@" | awk '/Requests\/sec/ { print $2 }'; }

# The same page as a static file of Debian's nginx, run as this user with everything in $work.
mkdir -p "$work/www/FR/mameteo" "$work/nginx"
cp "$work/page.htm" "$work/www/FR/mameteo/prevVille.jsp"
nginx_conf() { # keepalive_timeout
  local port=$2
  cat >"$work/nginx/nginx-$port.conf" <<NGINX
user $(id -un);
worker_processes auto;
pid $work/nginx/nginx-$port.pid;
error_log $work/nginx/error-$port.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  default_type "text/html; charset=windows-1252";
  keepalive_timeout $1;
  server {
    listen 127.0.0.1:$port;
    root $work/www;
    add_header Cache-Control "public, max-age=1800";
  }
}
NGINX
  "$nginx" -p "$work/nginx" -c "$work/nginx/nginx-$port.conf" -g 'daemon off;' 2>>"$work/nginx/stderr" &
  pids+=($!)
  for _ in $(seq 1 200); do curl -sf -o /dev/null "http://127.0.0.1:$port$page" && return 0; sleep 0.05; done
  echo "bench: nginx did not start: $(cat "$work/nginx/stderr" "$work/nginx/error-$port.log" 2>/dev/null)" >&2
  return 1
}
closing_port=$(free_port)
nginx_conf 0 "$closing_port"
alive_port=$(free_port)
nginx_conf 75s "$alive_port"
cmp -s "$work/page.htm" <(curl -sf "http://127.0.0.1:$closing_port$page") || { echo "bench: nginx serves other bytes" >&2; exit 1; }
relay_alive_rps=$(rps "$relay$page")
nginx_alive_rps=$(rps "http://127.0.0.1:$alive_port$page")
relay_closing_rps=$(rps -H "Connection: close" "$relay$page")
nginx_closing_rps=$(rps -H "Connection: close" "http://127.0.0.1:$closing_port$page")

line() { printf '  %-44s %10.0f req/s\n' "$1" "$2"; }
echo "== warm page answers, wrk -t2 -c$connections -d${duration}s"
line "relay, keep-alive" "$relay_alive_rps"
line "$("$nginx" -v 2>&1 | sed 's|.*: ||'), static file, keep-alive" "$nginx_alive_rps"
awk -v a="$relay_alive_rps" -v b="$nginx_alive_rps" 'BEGIN { printf "  %-44s %10.2f  (target >= 0.8)\n", "ratio", a / b }'
line "relay, a connection a request" "$relay_closing_rps"
line "the same nginx, a connection a request" "$nginx_closing_rps"
awk -v a="$relay_closing_rps" -v b="$nginx_closing_rps" 'BEGIN { printf "  %-44s %10.2f\n", "ratio", a / b }'

# 2. Cold pages: each a new place, so the relay asks the upstream for its centre and its forecast.
codes=$(awk -F';' 'NR % 700 == 3 && $4 == "" { print $1 }' "$root/data/relais/places.txt" | head -n "$cold")
relay_ms=() direct_ms=()
for code in $codes; do
  t=$(curl -s -o /dev/null -w '%{time_total}' "$relay/FR/mameteo/prevVille.jsp?LIEUID=FR$code")
  relay_ms+=("$t")
  official=$(awk -F';' -v c="$code" '$1 == c { print $2 }' "$root/data/relais/places.txt")
  g=$(curl -s -o /dev/null -w '%{time_total}' "${upstream}communes/$official?fields=nom,centre")
  f=$(curl -s -o /dev/null -w '%{time_total}' "${upstream}v1/meteofrance?latitude=45.9&longitude=6.1&hourly=temperature_2m,weather_code,wind_speed_10m,wind_direction_10m&daily=weather_code,temperature_2m_max,temperature_2m_min,sunrise,sunset&timezone=Europe%2FParis&timeformat=unixtime&forecast_days=3")
  direct_ms+=("$(awk -v g="$g" -v f="$f" 'BEGIN { print g + f }')")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
r=$(median "${relay_ms[@]}")
d=$(median "${direct_ms[@]}")
echo "== cold page, median of $(wc -w <<<"$codes") places (curl time_total)"
awk -v r="$r" -v d="$d" 'BEGIN {
  printf "  through the relay          %7.2f ms\n", r * 1000
  printf "  the two upstream calls     %7.2f ms\n", d * 1000
  printf "  the relay'"'"'s own time       %7.2f ms  (target <= 5 ms)\n", (r - d) * 1000 }'

# 3. Memory after many distinct places: the relay's service in a process of its own (its per-minute
#    cap on upstream calls would make 30,000 places take hours through the program), against the
#    same fake upstream, with the relay's default bound on places kept, a lower one, and none short
#    of all of them.
places=${PLACES:-30000}
awk -F';' -v n="$places" 'NR <= n { print $1 }' "$root/data/relais/places.txt" >"$work/codes.txt"
echo "== memory after $(wc -l <"$work/codes.txt") distinct places (in-process service, fake upstream over loopback)"
printf '  %-20s %9s %9s %14s %10s\n' "" answered kept "resident MiB" "peak MiB"
for bound in 20000 5000 "$places"; do
  rm -rf "$work/memory-cache"
  read -r _ answered kept before after peak <<<"$("$build/bench/relay_memory_bench" "$upstream" "$work/memory-cache" \
    "$work/codes.txt" "$bound" 900)"
  printf '  %-20s %9d %9d %14d %10d\n' "--max-places $bound" "$answered" "$kept" $((after / 1024)) $((peak / 1024))
done
echo "  (the process alone, before any place: $((before / 1024)) MiB)"

# 4 to 6: the relay's resident memory, and a request's time as a client sees it (median of 21).
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$relay_pid/status"; }
median_ms() { # URL
  local times=()
  for _ in $(seq 1 21); do times+=("$(curl -s -o /dev/null -w '%{time_total}' "$1")"); done
  awk -v m="$(median "${times[@]}")" 'BEGIN { printf "%.2f", m * 1000 }'
}
picture="$relay/pictos/p-clair.gif"
clients() { # output file, then the arguments of relay_clients.py; sets clients_pid
  local out=$1; shift
  python3 "$root/bench/relay_clients.py" "$@" >"$out" 2>&1 &
  clients_pid=$!
  pids+=($clients_pid)
}
wait_clients() { # file pattern pid
  for _ in $(seq 1 1200); do grep -q "$2" "$1" 2>/dev/null && return 0; kill -0 "$3" 2>/dev/null || break; sleep 0.05; done
  echo "bench: the clients did not get in place: $(cat "$1")" >&2; return 1
}
quiet_picture=$(median_ms "$picture")
quiet_page=$(median_ms "$relay$page")

# 4. Open connections, each trickling a header byte every few seconds.
before=$(rss_kib)
clients "$work/idle.out" idle "$relay_port" "$idle"
idle_pid=$clients_pid
wait_clients "$work/idle.out" "^open" "$idle_pid"
during=$(rss_kib)
open_now=$(curl -s "$relay/metrics" | awk '/^cirrane_relais_open_connections / { print $2 }')
busy_picture=$(median_ms "$picture")
kill "$idle_pid"; wait "$idle_pid" 2>/dev/null || true
echo "== $(sed 's/open //' "$work/idle.out") open connections (the relay counts $open_now)"
awk -v b="$before" -v d="$during" 'BEGIN { printf "  resident memory      %7.1f MB before, %7.1f MB with them open: +%.1f MB  (target < 100 MB)\n", b / 1024, d / 1024, (d - b) / 1024 }'
echo "  a picture            ${quiet_picture} ms with nothing open, ${busy_picture} ms with them open  (target < 50 ms)"

# 5. A header flood on one connection.
sleep 1
before=$(rss_kib)
python3 "$root/bench/relay_clients.py" flood "$relay_port" 40 >"$work/flood.out" 2>&1
sleep 1
after=$(rss_kib)
echo "== a 40 MiB header flood: $(cat "$work/flood.out")"
awk -v b="$before" -v a="$after" 'BEGIN { printf "  resident memory      %7.1f MB before, %7.1f MB after: %+.1f MB  (target within 5 MB)\n", b / 1024, a / 1024, (a - b) / 1024 }'

# 6. The upstream stalls: the fake upstream comes back on its port answering after ten minutes.
kill "$upstream_pid"; wait "$upstream_pid" 2>/dev/null || true
"$build/tests/fake-upstream" --port "$up_port" --delay-ms 600000 >"$work/stalled.out" 2>/dev/null &
pids+=($!)
wait_line "$work/stalled.out" "http://"
awk -F';' 'NR % 20 == 7 && $4 == "" && n < 200 { print $1; n++ }' "$root/data/relais/places.txt" >"$work/cold.txt"
clients "$work/wait.out" wait "$relay_port" "$work/cold.txt" "$waiting"
wait_pid=$clients_pid
wait_clients "$work/wait.out" "^sent" "$wait_pid"
for _ in $(seq 1 100); do
  waiting_now=$(curl -s "$relay/metrics" | awk '/^cirrane_relais_requests_waiting / { print $2 }')
  [ "${waiting_now:-0}" -ge "$waiting" ] && break
  sleep 0.02
done
stalled_picture=$(median_ms "$picture")
stalled_page=$(median_ms "$relay$page")
waiting_after=$(curl -s "$relay/metrics" | awk '/^cirrane_relais_requests_waiting / { print $2 }')
kill "$wait_pid"; wait "$wait_pid" 2>/dev/null || true
echo "== $waiting page requests waiting on a stalled upstream (the relay counts $waiting_now waiting, $waiting_after after the timings)"
echo "  a picture            ${quiet_picture} ms with nothing waiting, ${stalled_picture} ms with them waiting  (target < 50 ms)"
echo "  a cached page        ${quiet_page} ms with nothing waiting, ${stalled_page} ms with them waiting  (target < 50 ms)"
