#!/usr/bin/env bash
# Runs one command on an X display of its own (Xvfb, 1280x1024, depth 24), so that GUI tests can
# run side by side. Usage: tests/support/own_display.sh command [args...]; status: the command's.
set -uo pipefail
command -v Xvfb >/dev/null || { echo "own_display: Xvfb is not installed" >&2; exit 77; }
folder=$(mktemp -d /tmp/own-display-XXXXXX)
# -displayfd: the server takes a free display itself and tells it once it accepts clients, so
# parallel starts cannot race for a number. -noreset: no reset whenever the last client leaves.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$folder/display" >"$folder/log" 2>&1 &
server=$!
# The X server may take a SIGTERM just before it goes to sleep and then sleep on with no client
# left to wake it, so the signal is sent again until it ends (and KILL after 5 s).
stop_server() {
  local tries
  for tries in $(seq 50); do
    kill "$server" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$folder"
}
trap stop_server EXIT
for _ in $(seq 300); do
  [ -s "$folder/display" ] || ! kill -0 "$server" 2>/dev/null && break
  sleep 0.1
done
[ -s "$folder/display" ] || { echo "own_display: Xvfb did not start: $(cat "$folder/log")" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$folder/display")
"$@"
