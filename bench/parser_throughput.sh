#!/usr/bin/env bash
# Forecast page parser throughput on generated 1 MB and 8 MB pages, with its linearity ratio.
#
#   bench/parser_throughput.sh [build-dir] [runs]
#
# With a build directory, its bench/parser_bench is used (configure it as Release: a Debug
# build measures the debug code). Without one, the benchmark is compiled here with -O2 from
# the pure sources, which needs nothing but a C++17 compiler.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${2:-15}

if [[ $# -ge 1 && -n $1 ]]; then
    bench=$1/bench/parser_bench
    [[ -x $bench ]] || { echo "no $bench: build the parser_bench target first" >&2; exit 1; }
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    bench=$work/parser_bench
    "${CXX:-c++}" -std=c++17 -O2 -DNDEBUG -I"$root" "$root/bench/parser_bench.cpp" \
        "$root/viewer/core/forecast.cpp" -o "$bench"
fi

echo "parser_bench ($bench), best of $runs runs on the 8 MB page, 8 x as many on the 1 MB page"
if [[ -x /usr/bin/time ]]; then
    /usr/bin/time -f "peak memory: %M KB (both pages and their copies held)" "$bench" "$runs"
else
    "$bench" "$runs"
fi
