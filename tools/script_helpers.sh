# Shell helpers the test and tool scripts share; sourced, not run.

# Ends the script with a failure line on standard error.
fail() { echo "FAIL: $*" >&2; exit 1; }

# Polls a shell condition (evaluated in the caller's variables) for up to 10 s.
wait_for() {
  for _ in $(seq 1 200); do
    if eval "$1"; then return 0; fi
    sleep 0.05
  done
  return 1
}
