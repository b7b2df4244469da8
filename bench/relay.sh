#!/usr/bin/env bash
# The page relay under load, against a fake upstream on loopback:
#  1. warm-cache page answers per second (wrk) beside the same server library answering the same
#     bytes from memory (target: ratio at least 0.8);
#  2. a cold page's time minus the fake upstream's own time for the two calls it makes (target: at most 5 ms);
#  3. resident memory with 10,000 places cached.
# Usage: bench/relay.sh [build folder]      (environment: SECONDS_WRK=10 CONNECTIONS=32 COLD=50)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
duration=${SECONDS_WRK:-10}
connections=${CONNECTIONS:-32}
cold=${COLD:-50}

cmake --build "$build" --target cirrane-relais fake-upstream relay_static_server >/dev/null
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
echo "== warm page answers, wrk -t2 -c$connections -d${duration}s"
printf '  relay              %10.0f req/s\n' "$relay_rps"
printf '  same bytes, memory %10.0f req/s\n' "$static_rps"
awk -v a="$relay_rps" -v b="$static_rps" 'BEGIN { printf "  ratio              %10.2f  (target >= 0.8)\n", a / b }'

# 2. Cold pages: each a new place, so the relay asks the upstream for its centre and its forecast.
codes=$(awk -F';' 'NR % 700 == 3 && $4 == "" { print $1 }' "$root/data/relais/places.txt" | head -n "$cold")
relay_ms=() direct_ms=()
for code in $codes; do
  t=$(curl -s -o /dev/null -w '%{time_total}' "$relay/FR/mameteo/prevVille.jsp?LIEUID=FR$code")
  relay_ms+=("$t")
  official=$(awk -F';' -v c="$code" '$1 == c { print $2 }' "$root/data/relais/places.txt")
  g=$(curl -s -o /dev/null -w '%{time_total}' "${upstream}communes/$official?fields=nom,centre")
  f=$(curl -s -o /dev/null -w '%{time_total}' "${upstream}v1/meteofrance?latitude=45.9&longitude=6.1&current=temperature_2m,weather_code,wind_speed_10m,wind_direction_10m&hourly=temperature_2m,weather_code,wind_speed_10m,wind_direction_10m&daily=weather_code,temperature_2m_max,temperature_2m_min,sunrise,sunset&timezone=Europe%2FParis&forecast_days=3")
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

# 3. Memory with 10,000 places cached.
awk -F';' 'NR <= 10000 { print $1 }' "$root/data/relais/places.txt" >"$work/codes.txt"
cat >"$work/many.lua" <<LUA
local codes = {}
for line in io.lines("$work/codes.txt") do codes[#codes + 1] = line end
local i = 0
request = function()
  i = i + 1
  if i > #codes then i = 1 end
  return wrk.format("GET", "/FR/mameteo/prevVille.jsp?LIEUID=FR" .. codes[i])
end
LUA
before=$(awk '/VmRSS/ { print $2 }' "/proc/$relay_pid/status")
wrk -t1 -c8 -d60s -s "$work/many.lua" "$relay" >/dev/null &
load=$!
for _ in $(seq 1 600); do
  n=$(find "$work/cache" -name 'forecast-*' | wc -l)
  [ "$n" -ge 10000 ] && break
  sleep 0.2
done
kill -TERM "$load" 2>/dev/null || true
wait "$load" 2>/dev/null || true
after=$(awk '/VmRSS/ { print $2 }' "/proc/$relay_pid/status")
echo "== memory"
echo "  places cached on disk      $(find "$work/cache" -name 'forecast-*' | wc -l)"
echo "  resident before            $((before / 1024)) MiB"
echo "  resident with them cached  $((after / 1024)) MiB"
