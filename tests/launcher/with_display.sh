#!/usr/bin/env bash
# Runs a command on a fresh Xvfb display with openbox as window manager (a close request needs
# one), with a runtime directory and a session bus of its own, then stops them all: nothing of the
# user's desktop session (a Pitchwell already running there among it) is seen.
# Usage: with_display.sh COMMAND [ARG...]; exits with the command's status.
set -euo pipefail
work=$(mktemp -d /tmp/pitchwell-display.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do { kill -9 "$p" && wait "$p"; } 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# -displayfd picks a free display number and reports it once the server accepts clients.
Xvfb -displayfd 3 -screen 0 1400x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"
unset WAYLAND_DISPLAY
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
wmctrl -m >/dev/null 2>&1 || { cat "$work/openbox.log" >&2; echo "openbox did not start" >&2; exit 1; }

mkdir -m 0700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
status=0
dbus-run-session -- "$@" || status=$?
exit $status
