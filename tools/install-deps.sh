#!/usr/bin/env bash
# Installs the Debian packages a task needs, only those missing; through sudo when not root.
# Usage: tools/install-deps.sh [run|test|bench|package|art]
# (test and bench include the sets before them; package includes run; art stands alone)
set -euo pipefail
what=${1:-run}

# Building and running the three programs (`make build` builds them without the tests, `make run`
# the viewer and the relay it starts).
run=(
  build-essential cmake pkg-config
  libwxgtk3.2-dev libgtk-3-dev libx11-dev libglib2.0-dev zlib1g-dev
  libmicrohttpd-dev libcurl4-openssl-dev nlohmann-json3-dev ca-certificates libsystemd-dev
  libhowardhinnant-date-dev tzdata libeccodes-dev
)
# Every test: GoogleTest and the stand-in upstream's server library (cpp-httplib), GUI tests
# under Xvfb, the whole-program tests (xwd reads the window's pixels), the accessibility test (a session bus, the AT-SPI bus and a Python client of it),
# libFuzzer (clang) and valgrind (the fuzzed picture gate's corpus replayed through the toolkit's
# decoders), the desktop entries' and metainfo's validators; curl for the README's
# command lines (checked by python3), unshare and ip for the network namespaces with loopback only;
# GNOME's window manager (mutter) and XWayland for the tests under it, X11 and Wayland.
test=(
  libgtest-dev googletest libcpp-httplib-dev
  clang libclang-rt-14-dev valgrind
  xvfb xauth xdotool x11-utils x11-xserver-utils x11-apps mutter xwayland
  dbus at-spi2-core python3-pyatspi
  desktop-file-utils appstream
  curl iproute2 util-linux python3
)
# Benchmarks (nginx: the static baseline of the relay's) and the README's screenshot.
bench=(hyperfine time wrk curl nginx imagemagick python3)
# The Debian package: dpkg-shlibdeps and dpkg-buildflags, and lintian to check it.
package=(dpkg-dev lintian)
# Regenerating the pictures under tools/art.
art=(librsvg2-bin python3-pil fonts-dejavu-core imagemagick)

case "$what" in
  run) packages=("${run[@]}") ;;
  test) packages=("${run[@]}" "${test[@]}") ;;
  bench) packages=("${run[@]}" "${test[@]}" "${bench[@]}") ;;
  package) packages=("${run[@]}" "${package[@]}") ;;
  art) packages=("${art[@]}") ;;
  *) echo "usage: $0 [run|test|bench|package|art]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them as root: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing with sudo: ${missing[*]}" >&2
  as_root=(sudo)
fi
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
