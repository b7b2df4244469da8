#!/usr/bin/env bash
# Decodes with the toolkit every file of the picture gate's fuzzing corpus that the gate accepts: once under valgrind's memcheck (which sees every write past a buffer in the system's toolkit, where the fuzzer's sanitizers do not reach), then several rounds under glibc's malloc checking.
# Usage: tools/replay-picture-corpus.sh [rounds] [corpus folders...]; needs build/decode_pictures.
set -euo pipefail
cd "$(dirname "$0")/.."
decoder=build/decode_pictures
rounds=${1:-20}
shift || true
corpora=("$@")
[ ${#corpora[@]} -gt 0 ] || corpora=(build-fuzz/corpus/fuzz_picture_gate tests/fuzz/seeds/fuzz_picture_gate)
[ -x "$decoder" ] || { echo "build $decoder first (cmake --build --preset test --target decode_pictures)" >&2; exit 2; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0

echo "== valgrind memcheck over ${corpora[*]}"
start=$(date +%s)
if ! valgrind --error-exitcode=9 --child-silent-after-fork=no --suppressions=tools/valgrind-toolkit.supp \
    "$decoder" --name-each "${corpora[@]}" 2>"$log"; then
  status=1
  # The file decoded last before each report.
  awk '/^decoding /{file=$2} /^==[0-9]+== (Invalid|Conditional|Use of|Process terminating)/{print file": "$0}' "$log" | sort | uniq -c
fi
grep -E "ERROR SUMMARY" "$log" | tail -n 1
echo "   $(( $(date +%s) - start )) s"

echo "== glibc malloc checking, $rounds rounds"
start=$(date +%s)
if ! LD_PRELOAD=libc_malloc_debug.so.0 GLIBC_TUNABLES=glibc.malloc.check=3 \
    "$decoder" --rounds "$rounds" "${corpora[@]}"; then
  status=1
  echo "   the decoder ended abnormally" >&2
fi
echo "   $(( $(date +%s) - start )) s"
exit $status
