# Sourced by the shell tests (bash, with set -euo pipefail): what each of them starts with.
#   scratch_dir NAME             makes $work, a directory of the test's own (/tmp/NAME.XXXXXX);
#                                at exit the processes in $pids are killed (SIGKILL) and waited
#                                for, $work is removed, and the test's exit status kept
#   fail MESSAGE                 ends the test: "FAIL: MESSAGE" on standard error, then whatever
#                                the test's show_logs prints, if it defines one
#   wait_for SECONDS COMMAND...  polls COMMAND every 100 ms for at most SECONDS; succeeds as soon
#                                as it does
#   child_running PARENT PROGRAM prints the pid of PARENT's child that runs the executable
#                                PROGRAM (an absolute path); fails if there is none

pids=()

scratch_dir() {
  work=$(mktemp -d "/tmp/$1.XXXXXX")
  trap cleanup EXIT
}

cleanup() {
  local status=$?
  for p in "${pids[@]}"; do { kill -9 "$p" && wait "$p"; } 2>/dev/null || true; done
  # A web view's own processes may still be writing their caches for a moment.
  for _ in 1 2 3 4 5; do rm -rf "$work" 2>/dev/null && break; sleep 0.2; done
  exit "$status"
}

fail() {
  echo "FAIL: $*" >&2
  if declare -F show_logs >/dev/null; then show_logs >&2 || true; fi
  exit 1
}

wait_for() {
  local seconds=$1; shift
  for _ in $(seq $((seconds * 10))); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

child_running() {
  local c
  for c in $(pgrep -P "$1"); do
    if [ "$(readlink "/proc/$c/exe" 2>/dev/null)" = "$2" ]; then echo "$c"; return 0; fi
  done
  return 1
}
