#!/usr/bin/env bash
# Runs one command on an X display of its own that GNOME's window manager (mutter) manages.
#
# Usage: tests/support/mutter_session.sh [--size WIDTHxHEIGHT] [--] command [args...]
#
# Starts Xvfb on a free display (default size 1280x1024, depth 24), then mutter as its X11
# window and compositing manager on a private session bus, waits until the root window
# carries _NET_SUPPORTING_WM_CHECK, and runs the command with DISPLAY set. Afterwards it
# ends mutter itself (so that dbus-run-session ends its bus too) and then the X server.
#
# The command also gets XDG_RUNTIME_DIR, a private folder shared with mutter, and
# MUTTER_SESSION_LOG, mutter's output, to show when something fails.
# mutter's settings live in memory: nothing of the user's dconf is read or written.
#
# Status: the command's; 77 when Xvfb, mutter, dbus-run-session or xprop is missing (the
# skip status of the e2e tests); 1 when the session does not start. Everything it starts
# is ended on the way out, whatever the command did.
# Needs: xvfb, mutter, dbus, x11-utils (Debian packages).
set -uo pipefail

size=1280x1024
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=${2:?--size needs WIDTHxHEIGHT}; shift 2 ;;
    --size=*) size=${1#--size=}; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--size WIDTHxHEIGHT] [--] command [args...]" >&2; exit 2; }
[[ "$size" =~ ^[0-9]+x[0-9]+$ ]] || { echo "mutter_session: bad size \"$size\"" >&2; exit 2; }

for tool in Xvfb mutter dbus-run-session xprop; do
  command -v "$tool" >/dev/null || { echo "mutter_session: $tool is not installed" >&2; exit 77; }
done

session=$(mktemp -d /tmp/mutter-session-XXXXXX)
chmod 700 "$session"
xvfb_pid=
bus_pid=
mutter_pid=

# Polls a condition for up to $2 tenths of a second.
poll() {
  local i
  for ((i = 0; i < $2; i++)); do
    if eval "$1"; then return 0; fi
    sleep 0.1
  done
  return 1
}

finish() {
  local status=$?
  # mutter first: ending dbus-run-session instead would leave its dbus-daemon behind.
  if [ -n "$mutter_pid" ] && kill -0 "$mutter_pid" 2>/dev/null; then
    kill -TERM "$mutter_pid" 2>/dev/null
    poll '! kill -0 "$mutter_pid" 2>/dev/null' 100 || kill -KILL "$mutter_pid" 2>/dev/null
  fi
  if [ -n "$bus_pid" ]; then
    poll '! kill -0 "$bus_pid" 2>/dev/null' 50 || kill -TERM "$bus_pid" 2>/dev/null
    wait "$bus_pid" 2>/dev/null
  fi
  if [ -n "$xvfb_pid" ]; then
    # A SIGTERM taken just before the server sleeps leaves it asleep with no client to wake
    # it: the signal is sent again until it ends, and KILL after 5 s.
    local tries
    for tries in $(seq 50); do
      kill -TERM "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$session"
  exit "$status"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# -displayfd: the server picks a free display and writes its number once it accepts clients.
# -noreset: the server would otherwise reset whenever its last client leaves.
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$session/display" \
  >"$session/xvfb.log" 2>&1 &
xvfb_pid=$!
if ! poll '[ -s "$session/display" ] || ! kill -0 "$xvfb_pid" 2>/dev/null' 300 ||
  [ ! -s "$session/display" ]; then
  echo "mutter_session: Xvfb did not start: $(cat "$session/xvfb.log")" >&2
  exit 1
fi
export DISPLAY=:$(head -n 1 "$session/display")
export XDG_RUNTIME_DIR=$session/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
export MUTTER_SESSION_LOG=$session/mutter.log

# The shell inside the bus session tells its pid, then becomes mutter.
XDG_SESSION_TYPE=x11 GSETTINGS_BACKEND=memory dbus-run-session -- \
  sh -c 'echo $$ >"$0"; exec mutter --replace --sm-disable --x11' "$session/mutter.pid" \
  >"$MUTTER_SESSION_LOG" 2>&1 &
bus_pid=$!
poll '[ -s "$session/mutter.pid" ] || ! kill -0 "$bus_pid" 2>/dev/null' 300
mutter_pid=$(cat "$session/mutter.pid" 2>/dev/null)
managed() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
if [ -z "$mutter_pid" ] || ! poll 'managed || ! kill -0 "$mutter_pid" 2>/dev/null' 600 || ! managed; then
  echo "mutter_session: mutter did not take the display $DISPLAY: $(cat "$MUTTER_SESSION_LOG")" >&2
  exit 1
fi

status=0
"$@" || status=$?
exit "$status"
