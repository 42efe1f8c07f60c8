#!/usr/bin/env bash
# The project's scripts, as a new user meets them.
#   scripts_test.sh BUILD_DIR   scripts/run without a display starts the server alone and names the
#                               address to open only once the server has reported it; scripts/test-all
#                               refuses an unknown layer as a usage error; make builds the client
#                               again only when what it is made from changed
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")/../.." && pwd)
source "$here/tests/support/shell_prologue.sh"
scratch_dir pitchwell-scripts-test
show_logs() { echo "--- output"; cat "$work/out"; }

export XDG_DATA_HOME="$work/data" BUILD_DIR="$build"
unset DISPLAY WAYLAND_DISPLAY

# PORT=0 asks for any free port: the address named is the one the server took.
PORT=0 "$here/scripts/run" >"$work/out" 2>&1 &
pids+=($!)
wait_for 30 grep -q '^Open http://127\.0\.0\.1:[1-9][0-9]*/ in a browser\.$' "$work/out" || fail "no address to open"
address=$(sed -n 's/^Open \(.*\) in a browser\.$/\1/p' "$work/out")
[ "$(grep -n "^listening on $address\$" "$work/out" | cut -d: -f1)" -lt "$(grep -n "^Open " "$work/out" | cut -d: -f1)" ] \
  || fail "the address was named before the server reported it"
curl -sS -o /dev/null "$address" || fail "nothing answers at $address"

# A port the server refuses: its own message, and no address at all.
status=0
PORT=abc "$here/scripts/run" >"$work/out" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "PORT=abc ended with status 0"
grep -q 'PORT "abc" is not a port number' "$work/out" || fail "the server's reason is missing"
! grep -q "http://" "$work/out" || fail "an address was named for PORT=abc"

# An unknown layer: status 2, a usage line, and the reports of an earlier run left alone.
status=0
"$here/scripts/test-all" native nativ >"$work/out" 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "an unknown layer ended with status $status, not 2"
grep -q '^scripts/test-all: unknown test layer "nativ"' "$work/out" || fail "the unknown layer is not named"
! grep -q "==> test layer" "$work/out" || fail "a layer ran although the command line was wrong"
# A round count that is not one or more: the same, before any round.
for rounds in 0 x ""; do
  status=0
  "$here/scripts/test-all" native --repeat $rounds >"$work/out" 2>&1 || status=$?
  [ "$status" -eq 2 ] || fail "--repeat '$rounds' ended with status $status, not 2"
  grep -q -- "--repeat needs a number of rounds" "$work/out" || fail "--repeat '$rounds' is not explained"
  ! grep -q "==> \(test layer\|round\)" "$work/out" || fail "a round ran for --repeat '$rounds'"
done
# The Makefile's rule for the client, asked (make -q, nothing runs) in a tree of a few files.
tree="$work/tree"
mkdir -p "$tree/web/ui" "$tree/web/node_modules/dep" "$tree/web/test-results" "$tree/icons/src" "$tree/resources/dist"
cp "$here/Makefile" "$tree/"
touch "$tree/web/ui/screen.tsx" "$tree/web/ui/old.ts" "$tree/web/package-lock.json" "$tree/icons/src/logo.svg"
touch -d '1 minute ago' $(find "$tree/web" "$tree/icons")
touch "$tree/resources/dist/index.html"
up_to_date() { make -q -C "$tree" "$@" resources/dist/index.html; }
up_to_date || fail "a client built after its sources is built again"
touch "$tree/web/node_modules/dep/index.js" "$tree/web/test-results/report.xml"
up_to_date || fail "installed packages or test results count as the client's sources"
for changed in web/ui/screen.tsx web/package-lock.json icons/src/logo.svg; do
  ! up_to_date -W "$changed" || fail "a change to $changed does not build the client again"
done
rm "$tree/web/ui/old.ts"
! up_to_date || fail "a removed source does not build the client again"
rm "$tree/resources/dist/index.html"
! up_to_date || fail "a missing client build is not made"
echo "ok: scripts"
