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

# Starts the accessibility bus on the session bus and sets the flag toolkits read to know a
# screen reader is listening. Sets bus_pid (the launcher, for the caller's cleanup); its log
# goes to $1.
start_accessibility_bus() {
  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$1" 2>&1 &
  bus_pid=$!
  wait_for 'dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1' ||
    fail "the accessibility bus did not start: $(cat "$1")"
  dbus-send --session --type=method_call --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:true
}
