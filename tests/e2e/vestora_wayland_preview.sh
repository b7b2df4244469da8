#!/usr/bin/env bash
# Whole-program test of Vestora in a GNOME Wayland session (mutter as a nested Wayland compositor
# on an X display of its own, with XWayland): the program comes up as an X11 client, so its own
# placement holds, and on a screen with room beside the form the preview opens there, covering
# none of it (on GTK's Wayland backend mutter would put both windows where it likes).
# Usage: vestora_wayland_preview.sh BUILD [--size WIDTHxHEIGHT] [--screen FILE]
# --size: the session's screen (default 2560x1440, where mutter's centred form leaves room on its
# right); --screen: an xwd dump of the whole session is left in FILE once the preview is open.
set -euo pipefail
build=${1:?build folder}
shift
size=2560x1440
screen_dump=
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=${2:?--size needs WIDTHxHEIGHT}; shift 2 ;;
    --screen) screen_dump=${2:?--screen needs a file}; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../tools/script_helpers.sh"

for tool in Xvfb mutter Xwayland dbus-run-session xdotool xwininfo; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed" >&2; exit 77; }
done

work=$(mktemp -d /tmp/vestora-wayland-XXXXXX)
chmod 700 "$work"
xvfb_pid=
bus_pid=
mutter_pid=
vestora_pid=
cleanup() {
  [ -n "$vestora_pid" ] && kill "$vestora_pid" 2>/dev/null || true
  # mutter itself, so that dbus-run-session ends its bus; it ends its XWayland.
  if [ -n "$mutter_pid" ]; then
    kill "$mutter_pid" 2>/dev/null || true
    wait_for '! kill -0 "$mutter_pid" 2>/dev/null' || kill -KILL "$mutter_pid" 2>/dev/null || true
  fi
  [ -n "$bus_pid" ] && wait "$bus_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mutter_fail() { fail "$*; mutter said: $(grep -v DPMS "$work/mutter.log" | tail -n 20)"; }

Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
wait_for '[ -s "$work/display" ]' || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
host_display=:$(head -n 1 "$work/display")

# The session's own folder, where mutter puts its Wayland socket and XWayland's key.
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
wayland=vestora-check
DISPLAY=$host_display GSETTINGS_BACKEND=memory MUTTER_DEBUG_DUMMY_MODE_SPECS=$size \
  dbus-run-session -- sh -c 'echo $$ >"$0"; exec mutter --nested --wayland --wayland-display="$1"' \
  "$work/mutter.pid" "$wayland" >"$work/mutter.log" 2>&1 &
bus_pid=$!
wait_for '[ -s "$work/mutter.pid" ]' || mutter_fail "mutter did not start"
mutter_pid=$(cat "$work/mutter.pid")
# mutter names its XWayland display once it is ready for clients.
xwayland_display() { sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$work/mutter.log"; }
for _ in 1 2 3; do wait_for '[ -n "$(xwayland_display)" ]' && break; done
[ -n "$(xwayland_display)" ] || mutter_fail "no XWayland display"
auth=$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -name '.mutter-Xwaylandauth.*' | head -n 1)
[ -n "$auth" ] || mutter_fail "no XWayland key"

# As a GNOME Wayland session gives them: both displays, the session type, no backend chosen.
export WAYLAND_DISPLAY=$wayland DISPLAY=$(xwayland_display) XAUTHORITY=$auth XDG_SESSION_TYPE=wayland
unset GDK_BACKEND

skin=$work/Bleu
mkdir -p "$skin"
cp "$here/../../data/skin/"*.png "$here/../../data/skin/geometry.txt" "$skin/"
"$build/Vestora/vestora" 2>"$work/stderr" &
vestora_pid=$!
# XWayland starts on the first X client; mutter may take it a while on a busy machine.
for _ in 1 2 3; do wait_for 'xdotool search --onlyvisible --name "^Vestora \(v1\)$" >/dev/null 2>&1' && break; done
form=$(xdotool search --onlyvisible --name "^Vestora \(v1\)$" 2>/dev/null | head -n 1) ||
  mutter_fail "no Vestora window on XWayland: $(cat "$work/stderr")"

xdotool windowactivate --sync "$form"
fill_vestora_form_and_preview "$skin" "$skin/Bleu.hab"
wait_for 'xdotool search --onlyvisible --name "^Aperçu de la skin$" >/dev/null 2>&1' || mutter_fail "no preview window"
preview=$(xdotool search --onlyvisible --name "^Aperçu de la skin$" | head -n 1)

# A window's outer rectangle on the screen: its client area and the frame mutter draws round it.
outer() {
  local info x y w h extents left=0 right=0 top=0 bottom=0
  info=$(xwininfo -id "$1")
  x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
  y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
  w=$(sed -n 's/.*Width: *//p' <<<"$info")
  h=$(sed -n 's/.*Height: *//p' <<<"$info")
  extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.* = //p' | tr -d ,)
  [ -n "$extents" ] && read -r left right top bottom <<<"$extents"
  echo $((x - left)) $((y - top)) $((x + w + right)) $((y + h + bottom))
}
# Waits for the preview to settle where it was put (mutter maps it, then honours the place).
settled() { [ "$(outer "$preview")" = "${last:-}" ] || { last=$(outer "$preview"); false; }; }
wait_for settled || true
read -r fx1 fy1 fx2 fy2 <<<"$(outer "$form")"
read -r px1 py1 px2 py2 <<<"$(outer "$preview")"
echo "form $fx1,$fy1-$fx2,$fy2; preview $px1,$py1-$px2,$py2"
[ -n "$screen_dump" ] && DISPLAY=$host_display xwd -root -silent >"$screen_dump"
if [ "$px1" -lt "$fx2" ] && [ "$fx1" -lt "$px2" ] && [ "$py1" -lt "$fy2" ] && [ "$fy1" -lt "$py2" ]; then
  fail "the preview covers the form"
fi
echo "vestora preview in a Wayland session: ok"
