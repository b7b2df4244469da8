#!/usr/bin/env bash
# Starts the staged viewer on a live forecast: the page relay on loopback, the viewer pointed at it.
# Usage: tools/run-cirrane.sh [build folder]   (the relay stops when the viewer exits)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
relay_url=http://127.0.0.1:8611/
ini="$build/Cirrane/Cirrane.ini"

# The viewer reads ServiceUrl from its settings file; every other setting of an existing file is kept.
if [ ! -e "$ini" ]; then
  printf '%s\r\n' '// Cirrane settings file' '// Please, do not manually edit this file' \
    'TownCode=74093' 'TownName=Cran-Gevrier' 'WindPosX=-5000' 'WindPosY=-5000' 'SkinName=Default' \
    "ServiceUrl=$relay_url" '// End of configuration file' >"$ini"
elif ! grep -q "^ServiceUrl=${relay_url}"$'\r'"\?$" "$ini"; then
  tmp="$ini.run-$$"
  awk -v url="$relay_url" '
    { sub(/\r$/, "") }
    /^ServiceUrl=/ { next }
    /^\/\/ End of configuration file/ && !done { print "ServiceUrl=" url "\r"; done = 1 }
    { print $0 "\r" }
    END { if (!done) print "ServiceUrl=" url "\r" }' "$ini" >"$tmp"
  mv "$tmp" "$ini"
fi

ready=$(mktemp)
relay_pid=
stop_relay() {
  if [ -n "$relay_pid" ] && kill -0 "$relay_pid" 2>/dev/null; then
    kill -TERM "$relay_pid" 2>/dev/null || true
    wait "$relay_pid" 2>/dev/null || true
  fi
  rm -f "$ready"
}
trap stop_relay EXIT

"$build/Relais/cirrane-relais" --listen 127.0.0.1:8611 >"$ready" &
relay_pid=$!
for _ in $(seq 1 100); do
  grep -q 'listening on' "$ready" && break
  if ! kill -0 "$relay_pid" 2>/dev/null; then
    # Most often a relay is already serving this port (a second run, an installed service): use it.
    echo "run-cirrane: the relay did not start; using whatever answers on $relay_url" >&2
    relay_pid=
    break
  fi
  sleep 0.05
done
[ -z "$relay_pid" ] || cat "$ready"

cd "$build/Cirrane"
./cirrane
