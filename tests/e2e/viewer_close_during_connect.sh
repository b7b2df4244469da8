#!/usr/bin/env bash
# Whole-program test of the staged viewer: closed while a refresh is still connecting to a
# service that never accepts, it ends within a second instead of waiting on the connection.
set -euo pipefail
build=${1:?build folder}
source "$(dirname "$0")/../../tools/script_helpers.sh"
work=$(mktemp -d /tmp/cirrane-e2e-XXXXXX)
pid=
silent_pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  [ -n "$silent_pid" ] && kill "$silent_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Polls a command until it holds or the deadline (nanoseconds since the epoch) has passed.
holds_before() {
  while :; do
    if eval "$1"; then return 0; fi
    [ "$(date +%s%N)" -lt "$2" ] || return 1
    sleep 0.02
  done
}
in_seconds() { echo $(($(date +%s%N) + $1 * 1000000000)); }

# A loopback port whose only accept-queue place is taken by a connection nobody accepts: the
# system drops any further attempt unanswered, as with a host that is switched off. Perl is
# part of every Debian system.
perl -MSocket -e '
  socket(my $listener, PF_INET, SOCK_STREAM, 0) or die "socket: $!";
  bind($listener, pack_sockaddr_in(0, INADDR_LOOPBACK)) or die "bind: $!";
  listen($listener, 0) or die "listen: $!";
  my ($port) = unpack_sockaddr_in(getsockname($listener));
  socket(my $filler, PF_INET, SOCK_STREAM, 0) or die "socket: $!";
  connect($filler, pack_sockaddr_in($port, INADDR_LOOPBACK)) or die "connect: $!";
  $| = 1;
  print "$port\n";
  sleep;' >"$work/silent.out" &
silent_pid=$!
holds_before '[ -s "$work/silent.out" ]' "$(in_seconds 10)" || fail "the silent port did not open"
port=$(head -n 1 "$work/silent.out")

mkdir -p "$work/prog"
cp -r "$build/Cirrane/." "$work/prog/"
printf 'TownCode=1004\r\nWindPosX=150\r\nWindPosY=120\r\nSkinName=Default\r\nServiceUrl=http://127.0.0.1:%s/\r\n' \
  "$port" >"$work/prog/Cirrane.ini"

geometry="$(dirname "$0")/../../data/skin/geometry.txt"
read -r close_x close_y _ < <(sed -n 1p "$geometry")
read -r refresh_x refresh_y _ < <(sed -n 4p "$geometry")

# GLib's plain network monitor takes the machine for on-line, so the refresh starts even
# where no default route exists.
(cd "$work" && GIO_USE_NETWORK_MONITOR=base exec "$work/prog/cirrane") &
pid=$!
holds_before 'xdotool search --name "^wxWidgets$" >/dev/null 2>&1' "$(in_seconds 10)" || fail "no window appeared"

xdotool mousemove $((150 + refresh_x + 8)) $((120 + refresh_y + 8)) click 1
# The connection attempt toward the port is under way (SYN-SENT, state 02 in the table).
hex_port=$(printf '%04X' "$port")
connecting() { awk -v p=":$hex_port" '$4 == "02" && substr($3, length($3) - 4) == p { found = 1 } END { exit !found }' /proc/net/tcp; }
holds_before connecting "$(in_seconds 10)" || fail "the refresh did not start connecting"

xdotool mousemove $((150 + close_x + 8)) $((120 + close_y + 8)) click 1
holds_before '! kill -0 "$pid" 2>/dev/null' "$(in_seconds 1)" || fail "still running a second after the close"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "viewer exited with status $status"
echo "viewer close during connect: ok"
