#!/usr/bin/env bash
# The launcher as a desktop application; run it through with_display.sh (a display, a private
# runtime directory and a private session bus).
#   desktop_test.sh bus      LAUNCHER SIDECAR  a second start while one runs brings the first window
#                                              forward through the session bus and ends with 0: no
#                                              server, no second window, the remembered port kept;
#                                              a start without a bus finds it through the socket
#   desktop_test.sh nobus    LAUNCHER SIDECAR  the same without a session bus, through the socket in
#                                              the data directory (a relative XDG_RUNTIME_DIR is
#                                              ignored); after a crash the next start opens a window
#   desktop_test.sh runtime  LAUNCHER SIDECAR  a runtime directory that is not this user's alone (a
#                                              shared one holding another user's lock) or too long
#                                              for the socket's path is passed over for the data
#                                              directory, with a warning; the start opens its window
#   desktop_test.sh messages LAUNCHER SIDECAR  --help and --version answer without a window or a
#                                              server; without a display the launcher says so and
#                                              how to use the browser instead
set -euo pipefail
scenario=$1 launcher=$2 sidecar=$3
: "${DISPLAY:?run it through with_display.sh}"

source "$(dirname "$0")/../support/shell_prologue.sh"
scratch_dir pitchwell-desktop-test
show_logs() { for f in "$work"/*.log "$log"; do [ -f "$f" ] && { echo "--- $f"; tail -n 30 "$f"; }; done; }

mkdir -p "$work/bin" "$work/xdg"
cp "$launcher" "$work/bin/pitchwell"
cp "$sidecar" "$work/bin/pitchwell-server"
export XDG_DATA_HOME="$work/xdg/data" XDG_STATE_HOME="$work/xdg/state" XDG_CACHE_HOME="$work/xdg/cache"
data="$XDG_DATA_HOME/com.quillmark.pitchwell"
log="$XDG_STATE_HOME/com.quillmark.pitchwell/pitchwell.log"

running() { [ -e "/proc/$1" ] && ! grep -q '^[0-9]* (.*) Z' "/proc/$1/stat" 2>/dev/null; }
gone() { ! running "$1"; }
windows() { wmctrl -l | awk '{ $1=$2=$3=""; sub(/^ +/, ""); print }' | grep -cx Pitchwell; }
page_loaded() { grep -q '\]\[shell\]\[INFO\] window "main" finished loading' "$log" 2>/dev/null; }
servers() { pgrep -fx "$work/bin/pitchwell-server" | wc -l; }

# The first start, up to its loaded page; its window is then minimized and another one is active,
# so that presenting it shows.
start_first() {
  "$work/bin/pitchwell" >"$work/first.log" 2>&1 &
  first=$!
  pids+=("$first")
  wait_for 60 page_loaded || fail "the first start did not load its page"
  wait_for 20 sh -c "xdotool search --onlyvisible --name '^Pitchwell\$' >/dev/null" || fail "no window is shown"
  wid=$(xdotool search --onlyvisible --name '^Pitchwell$' | head -n 1)
  xdotool windowminimize --sync "$wid"
}

presented() {
  ! xprop -id "$wid" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN && [ "$(xdotool getactivewindow 2>/dev/null)" = "$wid" ]
}

# A second start: it ends at once with 0, says how it found the first, and changes nothing.
second_start() {
  local route=$1; shift
  local port_before stamp_before status=0
  port_before=$(cat "$data/last-port"); stamp_before=$(stat -c %Y.%s "$data/last-port")
  xdotool windowminimize --sync "$wid"
  timeout 20 env "$@" "$work/bin/pitchwell" >"$work/second.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || fail "the second start exited with status $status"
  grep -q "\[app_lib\]\[INFO\] Pitchwell is already running: its window was brought to the front (through $route)$" "$work/second.log" \
    || fail "the second start did not report reaching the first through $route"
  ! grep -q "server sidecar\|\[server\]" "$work/second.log" || fail "the second start started a server"
  [ "$(servers)" -eq 1 ] || fail "$(servers) servers run"
  [ "$(cat "$data/last-port")" = "$port_before" ] && [ "$(stat -c %Y.%s "$data/last-port")" = "$stamp_before" ] \
    || fail "the second start touched last-port"
  wait_for 10 presented || fail "the first window was not brought to the front: $(xprop -id "$wid" _NET_WM_STATE)"
  [ "$(windows)" -eq 1 ] || fail "$(windows) windows titled Pitchwell"
  running "$first" || fail "the first start ended"
}

close_first() {
  wmctrl -c Pitchwell
  wait_for 30 gone "$first" || fail "the first start did not end after the close request"
  local status=0
  wait "$first" || status=$?
  [ "$status" -eq 0 ] || fail "the first start exited with status $status"
}

case $scenario in
  bus)
    : "${DBUS_SESSION_BUS_ADDRESS:?run it with a session bus}"
    start_first
    grep -q "single instance through the session bus and $XDG_RUNTIME_DIR/com.quillmark.pitchwell/instance.socket$" "$log" \
      || fail "the first start does not hold both the bus name and the socket"
    second_start "the session bus"
    # A start that cannot reach the bus still finds the first, through the runtime directory.
    second_start "$XDG_RUNTIME_DIR/com.quillmark.pitchwell/instance.socket" \
      DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
    close_first
    ;;
  nobus)
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" XDG_RUNTIME_DIR=relative/run
    start_first
    second_start "$data/instance.socket"
    # A crash leaves the socket file behind; the next start is the one instance all the same.
    kill -9 "$first"
    wait "$first" 2>/dev/null || true
    wait_for 10 sh -c '[ "$(pgrep -fx "$0" | wc -l)" -eq 0 ]' "$work/bin/pitchwell-server" \
      || fail "the crashed start's server is still running"
    [ -S "$data/instance.socket" ] || fail "no socket file was left behind to test with"
    : >"$log"
    start_first
    second_start "$data/instance.socket"
    close_first
    ;;
  runtime)
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
    # Shared, with another user's directory for the application in it, its lock held.
    shared="$work/shared-run"
    mkdir -p "$shared/com.quillmark.pitchwell"
    chmod 1777 "$shared"
    : >"$shared/com.quillmark.pitchwell/instance.lock"
    chown -R 65534:65534 "$shared/com.quillmark.pitchwell"
    # One process that holds the lock and is the pid to end (no child left holding the output).
    (exec 9>"$shared/com.quillmark.pitchwell/instance.lock"; flock 9; exec sleep 600) >/dev/null 2>&1 &
    pids+=($!)
    long="$work/$(printf 'r%.0s' $(seq 100))"
    mkdir -m 0700 "$long"
    for runtime in "$shared" "$long"; do
      if [ "$runtime" = "$shared" ]; then why="$shared has mode 1777, not 0700"
      else why="the socket path $long/com.quillmark.pitchwell/instance.socket is longer than 107 bytes"; fi
      mkdir -p "$(dirname "$log")"; : >"$log"
      XDG_RUNTIME_DIR=$runtime start_first
      grep -qF "[app_lib][WARN] the instance lock is kept in the data directory, not the runtime directory: $why" "$log" \
        || fail "the runtime directory $runtime was not passed over because $why"
      grep -q "single instance through $data/instance.socket$" "$log" || fail "the lock is not in the data directory"
      second_start "$data/instance.socket" XDG_RUNTIME_DIR="$runtime"
      close_first
    done
    ;;
  messages)
    status=0
    "$work/bin/pitchwell" --version >"$work/out.log" 2>&1 || status=$?
    [ "$status" -eq 0 ] && [ "$(cat "$work/out.log")" = "Pitchwell 0.1.0" ] || fail "--version: status $status"
    status=0
    "$work/bin/pitchwell" --help >"$work/out.log" 2>&1 || status=$?
    [ "$status" -eq 0 ] && grep -q "^Usage: pitchwell \[--help | --version\]$" "$work/out.log" || fail "--help: status $status"
    grep -q "^  log   $log$" "$work/out.log" || fail "--help does not name the log file $log"
    status=0
    "$work/bin/pitchwell" --frobnicate >"$work/out.log" 2>&1 || status=$?
    [ "$status" -eq 2 ] || fail "an unknown option exited with status $status, not 2"
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY "$work/bin/pitchwell" >"$work/out.log" 2>&1 || status=$?
    [ "$status" -eq 1 ] || fail "without a display the launcher exited with status $status"
    grep -qx "Pitchwell cannot open its window: no display was found (DISPLAY and WAYLAND_DISPLAY are unset)." "$work/out.log" \
      || fail "the missing display was not reported"
    grep -q "^  HOST=127.0.0.1 PORT=8787 DIST_DIR=.* '$work/bin/pitchwell-server'$" "$work/out.log" \
      || fail "the browser mode is not explained"
    [ "$(windows)" -eq 0 ] || fail "a window was opened"
    [ ! -e "$data/last-port" ] && [ ! -e "$log" ] || fail "a start that only answered touched the data or the log"
    ;;
  *) echo "unknown scenario $scenario" >&2; exit 2 ;;
esac
echo "ok: $scenario"
