#!/usr/bin/env bash
# Starts the staged viewer on a live forecast: the page relay on loopback, the viewer pointed at it.
# Usage: tools/run-cirrane.sh [build folder]   (the relay stops when the viewer exits)
# RELAY_PORT (default 8611) chooses the relay's port; the viewer's ServiceUrl follows it.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
port=${RELAY_PORT:-8611}
if ! [[ "$port" =~ ^[0-9]{1,5}$ ]] || [ "$port" -lt 1 ] || [ "$port" -gt 65535 ]; then
  echo "run-cirrane: RELAY_PORT must be a port number from 1 to 65535, not '$port'" >&2
  exit 2
fi
port=$((10#$port))
relay_url=http://127.0.0.1:$port/
ini="$build/Cirrane/Cirrane.ini"

# What answers on the port: "none" (nothing listens), "relay" (a cirrane-relais, by its Server
# header) or "other" (anything else, HTTP or not). Bash's own /dev/tcp: no HTTP client is needed.
port_holder() {
  local reply status
  reply=$(timeout 3 bash -c '
    { printf "HEAD /pictos/ HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n" >&3; cat <&3; } 2>/dev/null 3<>"/dev/tcp/127.0.0.1/$1" ||
      exit 7' _ "$port" 2>/dev/null) && status=0 || status=$?
  if [ "$status" -eq 7 ]; then
    echo none
  elif printf '%s\n' "$reply" | tr -d '\r' | grep -qi '^server: cirrane-relais/'; then
    echo relay
  else
    echo other
  fi
}
port_taken() {
  echo "run-cirrane: port $port is held by another program than cirrane-relais; choose a free port: make run RELAY_PORT=8621" >&2
  exit 1
}

holder=$(port_holder)
[ "$holder" != other ] || port_taken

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

if [ "$holder" = relay ]; then
  # A second run, or the installed relay of this session: it serves the viewer as well.
  echo "run-cirrane: using the relay already serving $relay_url"
else
  "$build/Relais/cirrane-relais" --listen "127.0.0.1:$port" >"$ready" &
  relay_pid=$!
  for _ in $(seq 1 100); do
    grep -q 'listening on' "$ready" && break
    if ! kill -0 "$relay_pid" 2>/dev/null; then
      relay_pid=
      # Taken between the look above and the start (a relay started by socket activation, or
      # another program): only a relay will do.
      [ "$(port_holder)" = relay ] || port_taken
      echo "run-cirrane: using the relay already serving $relay_url"
      break
    fi
    sleep 0.05
  done
  [ -z "$relay_pid" ] || cat "$ready"
fi

cd "$build/Cirrane"
./cirrane
