#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test both programs (as root).
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libwxgtk3.2-dev libglib2.0-dev zlib1g-dev
  libcpp-httplib-dev libcurl4-openssl-dev nlohmann-json3-dev ca-certificates
  libgtest-dev googletest
  clang libclang-rt-14-dev
  xvfb xauth xdotool x11-utils x11-xserver-utils imagemagick
  hyperfine time wrk
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Run as root (or: sudo apt-get install ${missing[*]})" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
