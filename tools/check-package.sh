#!/usr/bin/env bash
# For a throw-away machine only (CI): installs the built package with apt-get as root, checks
# that the three installed programs start, removes the package and checks that nothing of
# ours is left outside the home folder the check used.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/script_helpers.sh
deb=$(ls "$PWD"/build-package/cirrane_*.deb)
work=$(mktemp -d /tmp/cirrane-package-XXXXXX)
relay_pid=
cleanup() {
  [ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
dpkg-query -L cirrane | sort >"$work/ours"
home=$work/home
mkdir -p "$home"

# The relay: serves a picture from the socket it binds, stops cleanly on SIGTERM.
HOME=$home /usr/bin/cirrane-relais --listen 127.0.0.1:0 >"$work/relay.out" 2>"$work/relay.err" &
relay_pid=$!
wait_for 'grep -q "listening on" "$work/relay.out"' || fail "relay did not start: $(cat "$work/relay.err")"
port=$(sed -n 's|.*listening on http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$work/relay.out")
exec 3<>"/dev/tcp/127.0.0.1/$port"
printf 'GET /pictos/j-clair.gif HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' >&3
head -n 1 <&3 | grep -q "200" || fail "the installed relay did not serve its picture"
exec 3<&-
kill -TERM "$relay_pid"
status=0
wait "$relay_pid" || status=$?
relay_pid=
[ "$status" -eq 0 ] || fail "relay stopped with status $status"

# The viewer and the creator open their windows from the installed files, with a home of their own.
cat >"$work/desktop.sh" <<'SCRIPT'
set -euo pipefail
home=$1
source tools/script_helpers.sh
HOME=$home /usr/bin/cirrane &
viewer=$!
wait_for 'xdotool search --name "^wxWidgets$" >/dev/null 2>&1' || fail "no viewer window"
kill -TERM "$viewer"; wait "$viewer" || true
HOME=$home /usr/bin/vestora &
creator=$!
wait_for 'xdotool search --name "^Vestora" >/dev/null 2>&1' || fail "no Vestora window"
kill -TERM "$creator"; wait "$creator" || true
SCRIPT
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash "$work/desktop.sh" "$home"

DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq cirrane >/dev/null
left=()
while read -r path; do
  [ -d "$path" ] && [ ! -L "$path" ] && continue
  if [ -e "$path" ] || [ -L "$path" ]; then left+=("$path"); fi
done <"$work/ours"
for folder in /usr/share/cirrane /usr/share/doc/cirrane /usr/lib/systemd/user/sockets.target.wants/cirrane-relais.socket; do
  if [ -e "$folder" ] || [ -L "$folder" ]; then left+=("$folder"); fi
done
# Anything else named after us in the system's folders (this checkout aside): dpkg's records,
# systemd links, caches.
while read -r path; do left+=("$path"); done < <(
  find /etc /usr /var /opt /srv \( -path "$PWD" -prune \) -o -iname '*cirrane*' -print 2>/dev/null || true)
[ ${#left[@]} -eq 0 ] || fail "left after removal: ${left[*]}"
echo "package install, start and removal: ok"
