# Shell helpers the test, tool and benchmark scripts share; sourced, not run.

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

# Fills Vestora's form by keyboard, the focus in the mask's field (Tab goes field, "Parcourir",
# next field): the four pictures of folder $1, the skin file $2, the rectangles of
# $1/geometry.txt; then Tab past "Générer la Skin", "A propos de..." and "Quitter" to "Aperçu",
# which opens the preview.
fill_vestora_form_and_preview() {
  local picture number
  for picture in mask normal active hover; do
    xdotool type --delay 2 "$1/$picture.png"
    xdotool key Tab Tab
  done
  xdotool type --delay 2 "$2"
  xdotool key Tab Tab
  for number in $(cat "$1/geometry.txt"); do
    xdotool type --delay 2 "$number"
    xdotool key Tab
  done
  xdotool key Tab Tab Tab space
}

# For the relay benchmarks: makes $work and the list $pids (append each process started); on
# exit the processes get signal $1 (TERM by default) and the folder goes.
bench_work_folder() {
  work=$(mktemp -d)
  pids=()
  bench_stop_signal=${1:-TERM}
  trap bench_cleanup EXIT
}
bench_cleanup() {
  local p
  for p in "${pids[@]}"; do kill "-$bench_stop_signal" "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# Waits up to 10 s for a line matching $2 in the output file $1 of a program being started.
wait_line() {
  local file=$1 pattern=$2
  wait_for 'grep -q "$pattern" "$file" 2>/dev/null' && return 0
  echo "bench: nothing listening ($file): $(cat "$file" 2>/dev/null)" >&2
  return 1
}

# Sets $nginx to the nginx program, or ends the benchmark saying how to install it.
need_nginx() {
  nginx=$(command -v nginx || echo /usr/sbin/nginx)
  [ -x "$nginx" ] || { echo "bench: nginx is missing (tools/install-deps.sh bench)" >&2; exit 1; }
}
