#!/usr/bin/env bash
# Whole-program test of the staged Vestora as a screen reader meets its preview: on a session
# bus of its own with the accessibility bus, "Aperçu" pressed through the bus opens the preview,
# and the problem lines of the empty form are there as list items with their text.
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../tools/script_helpers.sh"

if [ -z "${CIRRANE_A11Y_SESSION:-}" ]; then
  exec env CIRRANE_A11Y_SESSION=1 dbus-run-session -- bash "$0" "$@"
fi

work=$(mktemp -d /tmp/vestora-e2e-XXXXXX)
pid=
bus_pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

start_accessibility_bus "$work/bus.log"

(cd "$work" && unset NO_AT_BRIDGE && exec "$build/Vestora/vestora") &
pid=$!
tree() { /usr/bin/python3 "$here/accessible_tree.py" "$pid" "$@" 2>/dev/null; }
wait_for '[[ "$(tree buttons)" == *"button Aperçu"* ]]' || fail "no \"Aperçu\" button on the bus: $(tree buttons)"
tree press "Aperçu" || fail "\"Aperçu\" could not be pressed through the bus"

# The empty form's first lines, each its own item, in the list's order.
expected=$'Image masque : aucun fichier indiqué.\nImage normale : aucun fichier indiqué.\nImage active : aucun fichier indiqué.'
wait_for '[ "$(tree items | head -n 3)" = "$expected" ]' || fail "list items: $(tree items)"
grid='Bouton "Actualiser" : Pos.X, Pos.Y, Larg. et Haut. sont vides.'
wait_for 'tree items | grep -qxF "$grid"' || fail "the grid's line is not an item: $(tree items)"
echo "creator accessibility: ok"
