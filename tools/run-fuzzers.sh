#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a bounded time each.
set -euo pipefail
dir=${1:-build-fuzz}
seconds=${2:-30}
status=0
for fuzzer in "$dir"/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  corpus="$dir/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  [ -d "tests/fuzz/seeds/$name" ] && seeds+=("tests/fuzz/seeds/$name")
  echo "== $name for ${seconds}s"
  if ! "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=4096 -print_final_stats=0 \
      -artifact_prefix="$dir/" "$corpus" "${seeds[@]}" 2>"$dir/$name.log"; then
    tail -n 40 "$dir/$name.log"
    status=1
  else
    grep -E "^(#[0-9]+|Done)" "$dir/$name.log" | tail -n 1 || true
  fi
done
exit $status
