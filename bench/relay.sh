#!/usr/bin/env bash
# The page relay under load, against a fake upstream on loopback:
#  1. warm-cache page answers per second (wrk) beside the same server library answering the same
#     bytes from memory (target: ratio at least 0.8), and beside Debian's nginx serving the same
#     page as a static file, closing each connection as the relay does and keeping it alive;
#  2. a cold page's time minus the fake upstream's own time for the two calls it makes (target: at most 5 ms);
#  3. resident memory after 30,000 distinct places, bounded by the places kept (--max-places).
# Usage: bench/relay.sh [build folder]      (environment: SECONDS_WRK=10 CONNECTIONS=32 COLD=50 PLACES=30000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
duration=${SECONDS_WRK:-10}
connections=${CONNECTIONS:-32}
cold=${COLD:-50}

cmake --build "$build" --target cirrane-relais fake-upstream relay_static_server relay_memory_bench >/dev/null
nginx=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$nginx" ] || { echo "bench: nginx is missing (tools/install-deps.sh bench)" >&2; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_line() { # file pattern
  for _ in $(seq 1 200); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
  echo "bench: nothing listening ($1)" >&2; return 1
}

up_port=$(free_port)
"$build/tests/fake-upstream" --port "$up_port" >"$work/upstream.out" 2>/dev/null &
pids+=($!)
wait_line "$work/upstream.out" "http://"
upstream="http://127.0.0.1:$up_port/"

relay_port=$(free_port)
"$build/Relais/cirrane-relais" --listen "127.0.0.1:$relay_port" --forecast-url "$upstream" \
  --geo-url "$upstream" --cache-dir "$work/cache" >"$work/relay.out" 2>"$work/relay.log" &
relay_pid=$!
pids+=($relay_pid)
wait_line "$work/relay.out" "listening on"
relay="http://127.0.0.1:$relay_port"
page="/FR/mameteo/prevVille.jsp?LIEUID=FR74093"

# 1. Warm cache.
curl -sf -o "$work/page.htm" "$relay$page"
static_port=$(free_port)
"$build/bench/relay_static_server" "$work/page.htm" "$static_port" >"$work/static.out" &
pids+=($!)
wait_line "$work/static.out" "listening"
rps() { wrk -t2 -c"$connections" -d"${duration}s" "$1" | awk '/Requests\/sec/ { print $2 }'; }
relay_rps=$(rps "$relay$page")
static_rps=$(rps "http://127.0.0.1:$static_port$page")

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
nginx_closing_rps=$(rps "http://127.0.0.1:$closing_port$page")
nginx_alive_rps=$(rps "http://127.0.0.1:$alive_port$page")

line() { printf '  %-40s %10.0f req/s\n' "$1" "$2"; }
echo "== warm page answers, wrk -t2 -c$connections -d${duration}s"
line "relay (one request a connection)" "$relay_rps"
line "same bytes, same server library" "$static_rps"
awk -v a="$relay_rps" -v b="$static_rps" 'BEGIN { printf "  %-40s %10.2f  (target >= 0.8)\n", "ratio", a / b }'
line "$("$nginx" -v 2>&1 | sed 's|.*: ||'), static file, closing" "$nginx_closing_rps"
line "the same nginx, keep-alive" "$nginx_alive_rps"
awk -v a="$relay_rps" -v b="$nginx_closing_rps" 'BEGIN { printf "  %-40s %10.2f\n", "relay / nginx closing", a / b }'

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
