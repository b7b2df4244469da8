#!/bin/sh
# Rebuilds every committed picture made in tools/art: default skin, progress bar, About logo, program icons,
# the relay's weather pictures.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
"$here/render_default_skin.sh"
/usr/bin/python3 "$here/make_prgbar.py"
/usr/bin/python3 "$here/make_about_logo.py"
/usr/bin/python3 "$here/make_icons.py"
/usr/bin/python3 "$here/make_weather_pictures.py"
