#!/usr/bin/env bash
# Runs a command on a fresh Xvfb display with openbox as window manager (a close request needs
# one), with a runtime directory and a session bus of its own, then stops them all: nothing of the
# user's desktop session (a Pitchwell already running there among it) is seen.
# Usage: with_display.sh COMMAND [ARG...]; exits with the command's status.
set -euo pipefail
work=$(mktemp -d /tmp/pitchwell-display.XXXXXX)
pids=()
cleanup_processes() {
  for p in "${pids[@]}"; do { kill -9 "$p" && wait "$p"; } 2>/dev/null || true; done
  pids=()
}
cleanup() {
  cleanup_processes
  rm -rf "$work"
}
trap cleanup EXIT

# -displayfd picks a free display number and reports it once the server accepts clients. With many
# displays starting and stopping side by side, the number can still be lost to a neighbour between
# the two (openbox then finds no display): a display that does not answer, or whose window manager
# does not come up, is stopped and another one started, three times at the most.
start_display() {
  local attempt=$1
  : >"$work/display"
  Xvfb -displayfd 3 -screen 0 1400x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb-$attempt.log" &
  pids+=($!)
  for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "Xvfb did not report a display" >"$work/failure"; return 1; }
  export DISPLAY=":$(cat "$work/display")"
  unset WAYLAND_DISPLAY
  xdpyinfo >/dev/null 2>&1 || { echo "display $DISPLAY does not answer" >"$work/failure"; return 1; }
  openbox >"$work/openbox-$attempt.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do wmctrl -m >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "openbox did not start on $DISPLAY" >"$work/failure"
  return 1
}
started=
for attempt in 1 2 3; do
  if start_display "$attempt"; then started=1; break; fi
  cleanup_processes
done
if [ -z "$started" ]; then
  cat "$work"/xvfb-*.log "$work"/openbox-*.log >&2 2>/dev/null || true
  cat "$work/failure" >&2
  exit 1
fi

mkdir -m 0700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
status=0
dbus-run-session -- "$@" || status=$?
exit $status
