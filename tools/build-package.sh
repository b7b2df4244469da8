#!/usr/bin/env bash
# Builds the Debian package cirrane_<version>_<arch>.deb into build-package/, the way Debian
# builds its own: its hardening flags, no build type of CMake's own, stripped programs. Then
# lintian reads it when installed; its errors fail the build, its warnings are shown.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-package}

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cflags="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS) -DNDEBUG"
ldflags=$(dpkg-buildflags --get LDFLAGS)

cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=None -DCIRRANE_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$out" -j "$(nproc)"
(cd "$out" && cpack -G DEB >/dev/null)
deb=$(ls "$out"/cirrane_*.deb)
echo "$deb"

if command -v lintian >/dev/null; then
  # Root builds (CI) are fine for a package built this way; lintian only says so.
  lintian --fail-on error --suppress-tags-from-file /dev/null "$deb"
fi
