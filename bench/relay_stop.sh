#!/usr/bin/env bash
# The page relay stopped by SIGTERM while clients keep connecting, many times over: how each stop
# ended. Every stop should end with status 0; 134 is the process aborting, "hung" a stop that
# had not ended 15 s after the signal. The figures are counts, not timings.
# Usage: bench/relay_stop.sh [build folder]
# (environment: STOPS=500 CLIENTS=6; RELAY=path of another relay program to stop, to compare two builds)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
source "$root/tools/script_helpers.sh"
stops=${STOPS:-500}
clients=${CLIENTS:-6}
relay_program=${RELAY:-$build/Relais/cirrane-relais}

cmake --build "$build" --target cirrane-relais fake-upstream >/dev/null
command -v wrk >/dev/null || { echo "bench: wrk is missing (tools/install-deps.sh bench)" >&2; exit 1; }
bench_work_folder KILL

up_port=$(free_port)
"$build/tests/fake-upstream" --port "$up_port" >"$work/upstream.out" 2>/dev/null &
pids+=($!)
wait_line "$work/upstream.out" "http://"
upstream="http://127.0.0.1:$up_port/"
page="/FR/mameteo/prevVille.jsp?LIEUID=FR74093"

start_relay() { # sets relay_pid and relay_port
  : >"$work/relay.out"
  "$relay_program" --listen 127.0.0.1:0 --forecast-url "$upstream" \
    --geo-url "$upstream" --cache-dir "$work/cache" >"$work/relay.out" 2>"$work/relay.log" &
  relay_pid=$!
  wait_line "$work/relay.out" "listening on"
  relay_port=$(sed -n 's|.*listening on http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$work/relay.out")
}

# The page is in the cache folder before the first stop, so every relay serves it at once.
start_relay
curl -sf -o /dev/null "http://127.0.0.1:$relay_port$page"
kill -TERM "$relay_pid"; wait "$relay_pid" || true

declare -A statuses=()
answered=0
for i in $(seq 1 "$stops"); do
  start_relay
  # A new connection a request, so that connections arrive right through the stop.
  wrk -t1 -c"$clients" -d30s -H "Connection: close" "http://127.0.0.1:$relay_port$page" >"$work/wrk.out" 2>&1 &
  wrk_pid=$!
  # The stop lands at a different moment of the load each time: 20 to 250 ms in.
  sleep "0.$(printf '%03d' $((20 + RANDOM % 231)))"
  kill -TERM "$relay_pid"
  status=hung
  for _ in $(seq 1 750); do
    kill -0 "$relay_pid" 2>/dev/null || break
    sleep 0.02
  done
  if kill -0 "$relay_pid" 2>/dev/null; then
    kill -KILL "$relay_pid"; wait "$relay_pid" 2>/dev/null || true
  else
    status=0; wait "$relay_pid" || status=$?
  fi
  kill -INT "$wrk_pid" 2>/dev/null || true
  wait "$wrk_pid" 2>/dev/null || true
  served=$(awk '/requests in/ { print $1 }' "$work/wrk.out")
  answered=$((answered + ${served:-0}))
  statuses[$status]=$(( ${statuses[$status]:-0} + 1 ))
  if [ "$status" != 0 ]; then
    echo "  stop $i ended with status $status: $(grep -v '^cirrane-relais: listening' "$work/relay.log" | tail -n 1)"
  fi
done

echo "== $stops stops by SIGTERM, $clients clients connecting for each request ($answered requests answered in all)"
for status in $(printf '%s\n' "${!statuses[@]}" | sort); do
  printf '  status %-6s %5d\n' "$status" "${statuses[$status]}"
done
