#!/usr/bin/env bash
# Whole-program test of the off-line case: in a network namespace with loopback only (no route
# out, so the desktop's network monitor says off line), the relay holds a page fetched while
# its upstream was there, and the staged viewer, with no settings file and so on the local
# relay, refreshes and shows that page instead of the "no connection" message.
set -euo pipefail
build=$(realpath "${1:?build folder}")
source "$(dirname "$0")/../../tools/script_helpers.sh"

if [ "${CIRRANE_IN_NETNS:-}" != 1 ]; then
  if ! unshare -rn ip link set lo up 2>/dev/null; then
    echo "SKIP: this machine refuses a network namespace of our own (unshare -rn, ip link set lo up)"
    exit 77
  fi
  CIRRANE_IN_NETNS=1 exec unshare -rn bash "$0" "$build"
fi
ip link set lo up
! ip route get 192.0.2.1 >/dev/null 2>&1 || fail "the namespace has a route out"

work=$(mktemp -d /tmp/cirrane-offline-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The upstream stand-in, then the relay on its own address, 8611: this namespace is ours alone.
"$build/tests/fake-upstream" >"$work/upstream.out" &
upstream_pid=$!
pids+=("$upstream_pid")
wait_for '[ -s "$work/upstream.out" ]' || fail "the fake upstream did not start"
upstream=$(head -n 1 "$work/upstream.out")
"$build/Relais/cirrane-relais" --forecast-url "$upstream" --geo-url "$upstream" --cache-dir "$work/cache" \
  >"$work/relay.out" 2>"$work/relay.err" &
pids+=("$!")
wait_for 'grep -q "listening on http://127.0.0.1:8611/" "$work/relay.out"' || fail "the relay did not start"
page='http://127.0.0.1:8611/FR/mameteo/prevVille.jsp?LIEUID=FR74093'
curl -sf -o "$work/page.htm" "$page" || fail "the relay gave no page"
# The page is now in hand; the upstream goes away, as the network would.
kill "$upstream_pid"
wait "$upstream_pid" 2>/dev/null || true

mkdir -p "$work/prog"
cp -r "$build/Cirrane/." "$work/prog/"
rm -f "$work/prog/Cirrane.ini"
(cd "$work" && exec "$work/prog/cirrane" 2>"$work/viewer.err") &
pids+=("$!")
wait_for 'xdotool search --name "^wxWidgets$" >/dev/null 2>&1' || fail "no window appeared"
win=$(xdotool search --name "^wxWidgets$" | head -n 1)
wait_for '[ -n "$(xdotool getwindowgeometry "$win" | sed -n "s/.*Position: //p")" ]' || fail "no position"
read -r win_x win_y < <(xdotool getwindowgeometry "$win" | sed -n "s/.*Position: \([0-9-]*\),\([0-9-]*\).*/\1 \2/p")

geometry="$(dirname "$0")/../../data/skin/geometry.txt"
read -r bx by bw bh < <(sed -n 4p "$geometry")
# The window's pixels: the report area is the part a refresh changes.
report() { xwd -id "$win" -silent | md5sum; }
empty=$(report)

closed_toward_relay() { ss -Htan state time-wait | grep -c ":8611\b" || true; }
before=$(closed_toward_relay)
xdotool mousemove $((win_x + bx + bw / 2)) $((win_y + by + bh / 2)) click 1
# The page, then its five pictures: six transfers, each on a connection of its own that the
# viewer closes. Pictures are only asked for once the page has been read.
wait_for '[ "$(closed_toward_relay)" -ge $((before + 6)) ]' ||
  fail "the viewer did not fetch the page and its pictures from the relay ($(closed_toward_relay) closed; boxes: $(xdotool search --name . getwindowname %@ 2>/dev/null | tr "\n" ,))"
for box in "Pas de connection..." "Erreur"; do
  ! xdotool search --name "^$box\$" >/dev/null 2>&1 || fail "the refresh showed the box \"$box\""
done
wait_for '[ "$(report)" != "$empty" ]' || fail "the report area still shows the empty page"
[ ! -s "$work/viewer.err" ] || fail "the viewer said: $(cat "$work/viewer.err")"
echo "off line in a network namespace: the viewer showed the relay's page in hand"
