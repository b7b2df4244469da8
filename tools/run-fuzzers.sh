#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a bounded time each, as many at once as the
# machine has cores (FUZZ_JOBS to choose), each for the whole time it is given.
set -euo pipefail
dir=${1:-build-fuzz}
seconds=${2:-30}
jobs=${FUZZ_JOBS:-$(nproc)}

# One fuzzer: its corpus and seeds, its log in the build folder; a line on how it ended.
fuzz_one() {
  local fuzzer=$1 name corpus seeds=()
  name=$(basename "$fuzzer")
  corpus="$dir/corpus/$name"
  mkdir -p "$corpus"
  [ -d "tests/fuzz/seeds/$name" ] && seeds+=("tests/fuzz/seeds/$name")
  if ! "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=4096 -print_final_stats=0 \
      -artifact_prefix="$dir/" "$corpus" "${seeds[@]}" 2>"$dir/$name.log"; then
    { echo "== $name: FAILED"; tail -n 40 "$dir/$name.log"; } >"$dir/$name.summary"
    return 1
  fi
  echo "== $name for ${seconds}s: $(grep -E "^(#[0-9]+|Done)" "$dir/$name.log" | tail -n 1)" >"$dir/$name.summary"
}

fuzzers=()
for fuzzer in "$dir"/fuzz_*; do
  [ -x "$fuzzer" ] && fuzzers+=("$fuzzer")
done
status=0
running=()
for fuzzer in "${fuzzers[@]}"; do
  if [ ${#running[@]} -ge "$jobs" ]; then
    wait "${running[0]}" || status=1
    running=("${running[@]:1}")
  fi
  fuzz_one "$fuzzer" &
  running+=($!)
done
for pid in "${running[@]}"; do
  wait "$pid" || status=1
done
# Reported in a fixed order, whichever ended first.
for fuzzer in "${fuzzers[@]}"; do
  cat "$dir/$(basename "$fuzzer").summary"
done
exit $status
