#!/usr/bin/env bash
# Whole-program test: the viewer started from a folder holding a file named like the transfer
# library (as an unpacked skin pack or a download folder might) still refreshes through the
# system's libcurl, and never loads what the folder holds. One folder a planted file:
# libcurl.so.4 and libcurl.so.4.so are a library whose constructor leaves a mark file, and a
# lone libcurl.so.4.la names that library where the build put it.
set -euo pipefail
build=$(realpath "${1:?build folder}")
source "$(dirname "$0")/../../tools/script_helpers.sh"
mark_lib="$build/tests/libplanted_mark.so"
[ -f "$mark_lib" ] || fail "the planted library was not built: $mark_lib"

# The program itself names no folder to search first, relative or empty.
runpath=$(readelf -d "$build/Cirrane/cirrane" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
IFS=: read -r -a entries <<<"$runpath"
for entry in "${entries[@]}"; do
  case "$entry" in /*) ;; *) fail "the viewer's RUNPATH holds \"$entry\" ($runpath)" ;; esac
done
[[ "$runpath" != *:: && "$runpath" != :* && "$runpath" != *: ]] || fail "an empty RUNPATH entry: $runpath"

work=$(mktemp -d /tmp/cirrane-planted-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

"$build/tests/forecast-server" >"$work/server.out" &
pids+=("$!")
wait_for '[ -s "$work/server.out" ]' || fail "the forecast service did not start"
service=$(head -n 1 "$work/server.out")
port=$(sed -n 's|.*:\([0-9]*\)/*$|\1|p' <<<"$service")
closed_toward_service() { ss -Htan state time-wait | grep -c ":$port\b" || true; }

mkdir -p "$work/prog"
cp -r "$build/Cirrane/." "$work/prog/"
printf 'TownCode=74093\r\nTownName=Annecy\r\nSkinName=Default\r\nServiceUrl=%s\r\n' "$service" >"$work/prog/Cirrane.ini"

read -r bx by bw bh < <(sed -n 4p "$(dirname "$0")/../../data/skin/geometry.txt")
export CIRRANE_PLANTED_MARK="$work/mark"

# name of the planted file | how it is made
cases=(
  "libcurl.so.4|copy"
  "libcurl.so.4.so|copy"
  "libcurl.so.4.la|archive"
)
for case in "${cases[@]}"; do
  IFS='|' read -r planted how <<<"$case"
  folder="$work/from-$planted"
  mkdir -p "$folder"
  if [ "$how" = copy ]; then
    cp "$mark_lib" "$folder/$planted"
  else
    # A libtool archive naming the library by an absolute folder, as an installed one does.
    printf "dlname='%s'\nlibrary_names='%s'\ninstalled=yes\nlibdir='%s'\n" \
      "$(basename "$mark_lib")" "$(basename "$mark_lib")" "$(dirname "$mark_lib")" >"$folder/$planted"
  fi
  rm -f "$CIRRANE_PLANTED_MARK"

  (cd "$folder" && exec "$work/prog/cirrane" 2>"$work/viewer.err") &
  viewer=$!
  pids+=("$viewer")
  wait_for 'xdotool search --all --onlyvisible --pid "$viewer" --name "^wxWidgets$" >/dev/null 2>&1' || fail "$planted: no window appeared"
  win=$(xdotool search --all --onlyvisible --pid "$viewer" --name "^wxWidgets$" | head -n 1)
  wait_for '[ -n "$(xdotool getwindowgeometry "$win" | sed -n "s/.*Position: //p")" ]' || fail "$planted: no position"
  read -r win_x win_y < <(xdotool getwindowgeometry "$win" | sed -n "s/.*Position: \([0-9-]*\),\([0-9-]*\).*/\1 \2/p")
  before=$(closed_toward_service)

  xdotool mousemove $((win_x + bx + bw / 2)) $((win_y + by + bh / 2)) click 1
  wait_for 'grep -q "libcurl" "/proc/$viewer/maps"' || fail "$planted: the refresh loaded no transfer library"
  loaded=$(awk '/libcurl/ {print $6}' "/proc/$viewer/maps" | sort -u)
  for path in $loaded; do
    case "$path" in /usr/lib/* | /lib/*) ;; *) fail "$planted: libcurl came from $path" ;; esac
  done
  # The page, then its five pictures, each on a connection of its own: pictures are only asked
  # for once the page has been read, so the transfer library worked.
  wait_for '[ "$(closed_toward_service)" -ge $((before + 6)) ]' ||
    fail "$planted: the viewer did not fetch the page and its pictures ($(closed_toward_service) closed)"
  for box in "Pas de connection..." "Erreur"; do
    ! xdotool search --all --pid "$viewer" --name "^$box\$" >/dev/null 2>&1 || fail "$planted: the refresh showed \"$box\""
  done
  ! grep -q "planted_mark\|$folder" "/proc/$viewer/maps" || fail "$planted: the planted library is mapped"
  [ ! -e "$CIRRANE_PLANTED_MARK" ] || fail "$planted: the planted library's code ran"
  kill "$viewer"
  wait "$viewer" 2>/dev/null || true
  echo "started from a folder with $planted: refreshed through $loaded, nothing planted ran"
done
