#!/usr/bin/env bash
# Everything `make test` runs once the programs and tests are built: the unit tests and the GUI
# tests side by side (each GUI test on a display of its own), the fuzz build alongside them at
# the lowest priority, on the cores the tests leave idle, then the fuzzers.
# Usage: tools/run-tests.sh JOBS FUZZ_SECONDS (from the source folder; build/ must be built).
set -uo pipefail
jobs=${1:?jobs}
seconds=${2:?fuzz seconds}
status=0

cmake --preset fuzz >/dev/null || exit 1
nice -n 19 cmake --build --preset fuzz -j "$jobs" >build-fuzz/build.log 2>&1 &
fuzz_build=$!

(cd build && ctest -L unit -j "$jobs" --output-on-failure) || status=1
(cd build && ctest -L gui -j "$jobs" --output-on-failure) || status=1

if wait "$fuzz_build"; then
  bash tools/run-fuzzers.sh build-fuzz "$seconds" || status=1
else
  echo "The fuzz build failed:" >&2
  tail -n 40 build-fuzz/build.log >&2
  status=1
fi
exit $status
