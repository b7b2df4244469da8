#!/usr/bin/env bash
# Whole-program test: both desktop programs, staged and installed, started with no display or
# with one that no server answers, say so in one line and end with status 1, without the
# toolkit's own failure texts and without making or writing anything of the user's.
set -euo pipefail
build=${1:?build folder}
source "$(dirname "$0")/../../tools/script_helpers.sh"
work=$(mktemp -d /tmp/cirrane-nodisplay-XXXXXX)
trap 'rm -rf "$work"' EXIT

# Copies, so that a settings file written beside a staged program would show.
mkdir -p "$work/staged" "$work/usr/bin" "$work/usr/share/cirrane"
cp -r "$build/Cirrane" "$build/Vestora" "$work/staged/"
rm -f "$work/staged/Cirrane/Cirrane.ini"
# The installed layout as the programs recognise it: shipped data in ../share/cirrane.
cp "$build/Cirrane/cirrane" "$build/Vestora/vestora" "$work/usr/bin/"
cp -r "$build/Cirrane/Skins" "$build/Cirrane/Datas" "$build/Cirrane/modele.txt" "$work/usr/share/cirrane/"
before=$(cd "$work" && find staged usr | sort)

# A display number no server listens on.
dead=90
while [ -e "/tmp/.X11-unix/X$dead" ] || [ -e "/tmp/.X$dead-lock" ]; do dead=$((dead + 1)); done

home=$work/home
runtime=$work/run
mkdir -p "$home" "$runtime"
chmod 700 "$runtime"
checked=0
for program in staged/Cirrane/cirrane staged/Vestora/vestora usr/bin/cirrane usr/bin/vestora; do
  name=$(basename "$program")
  for display in unset ":$dead"; do
    what="$program with DISPLAY $display"
    if [ "$display" = unset ]; then
      display_env=(-u DISPLAY)
    else
      display_env=(DISPLAY="$display")
    fi
    status=0
    (cd "$work" && exec env -u WAYLAND_DISPLAY -u GDK_BACKEND -u XDG_CONFIG_HOME -u XDG_DATA_HOME \
      -u XDG_CACHE_HOME "${display_env[@]}" HOME="$home" XDG_RUNTIME_DIR="$runtime" \
      timeout 20 "$work/$program" >"$work/out" 2>"$work/err") || status=$?
    [ "$status" -eq 1 ] || fail "$what: status $status, said: $(cat "$work/err")"
    [ ! -s "$work/out" ] || fail "$what: wrote on standard output: $(cat "$work/out")"
    [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$what: not one line: $(cat "$work/err")"
    grep -Eq "^$name: cannot open a display \((DISPLAY is not set|DISPLAY=:$dead)(, WAYLAND_DISPLAY is not set)?\)\$" \
      "$work/err" || fail "$what: said: $(cat "$work/err")"
    made=$(cd "$work" && find home run -mindepth 1)
    [ -z "$made" ] || fail "$what: made $made"
    [ "$(cd "$work" && find staged usr | sort)" = "$before" ] || fail "$what: changed the program folders"
    checked=$((checked + 1))
  done
done
echo "no display: $checked starts, each one line and status 1, nothing made"
