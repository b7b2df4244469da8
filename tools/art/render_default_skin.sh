#!/bin/sh
# Renders data/skin/default_skin.svg to the default skin's mask, normal, active and hover pictures.
# Needs rsvg-convert (librsvg2-bin), python3 with PIL (python3-pil) and the DejaVu fonts (fonts-dejavu-core).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
skin="$root/data/skin"
raw=$(mktemp -d)
trap 'rm -rf "$raw"' EXIT
for state in mask normal active hover; do
    rsvg-convert --stylesheet "$skin/state_$state.css" --background-color white \
        --output "$raw/$state.png" "$skin/default_skin.svg"
done
/usr/bin/python3 "$root/tools/art/finish_default_skin.py" "$raw" "$skin" "$skin/geometry.txt"
