#!/usr/bin/env bash
# The desktop installation. Exits 77 (a skip for ctest) when a tool it needs is missing.
#   packaging_test.sh metadata PACKAGING_DIR      the desktop entry and the metainfo validate
#   packaging_test.sh deb BUILD_DIR DIST_DIR      the .deb built from BUILD_DIR passes lintian, has
#                                                 its dependencies computed, holds the expected
#                                                 files, and its launcher, unpacked into a scratch
#                                                 root, starts the server from there and draws
#                                                 the first screen
# Set PITCHWELL_E2E_SCREENSHOT=file.png to keep a screenshot of the unpacked launcher's window.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
app_id=com.quillmark.pitchwell

source "$here/../support/shell_prologue.sh"
need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed (scripts/install-deps --test)"; exit 77; }
  done
}
# Width and height of a PNG, from its header.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $3 * 256 + $4 "x" $7 * 256 + $8 }'; }

metadata() {
  local dir=$1
  need desktop-file-validate appstreamcli
  desktop-file-validate "$dir/$app_id.desktop" || fail "the desktop entry does not validate"
  appstreamcli validate --no-net "$dir/$app_id.metainfo.xml" || fail "the metainfo does not validate"
}

# Run on a display (through with_display.sh): the unpacked launcher up to its first drawn screen.
launch() {
  local root=$1
  scratch_dir pitchwell-unpacked
  export XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" XDG_CACHE_HOME="$work/cache" \
    XDG_CONFIG_HOME="$work/config"
  "$root/usr/bin/pitchwell" >"$work/stdout.log" 2>"$work/stderr.log" &
  local launcher_pid=$!
  pids+=("$launcher_pid")
  log() { find "$work" -name pitchwell.log -print -quit; }
  drawn() { local f; f=$(log); [ -n "$f" ] && grep -q '\[shell\]\[INFO\] window "main" drew its first screen' "$f"; }
  if ! wait_for 90 drawn; then
    tail -n 30 "$work/stdout.log" "$work/stderr.log" >&2
    fail "the unpacked launcher drew no first screen"
  fi
  # The launcher's children are the server and the web view's own processes, in no set order.
  local server
  server=$(child_running "$launcher_pid" "$root/usr/bin/pitchwell-server") \
    || fail "no unpacked server under the launcher: $(pgrep -P "$launcher_pid" | xargs -r -I{} readlink /proc/{}/exe | tr '\n' ' ')"
  tr '\0' '\n' <"/proc/$server/environ" | grep -qx "DIST_DIR=$root/usr/share/pitchwell/dist" \
    || fail "the server does not serve the unpacked client"
  grep -q '\[server\] GET /assets/index-[^ ]*\.js 200' "$(log)" || fail "the page did not load its script"
  grep -q '\[server\] GET /api/auth/session ' "$(log)" || fail "the page made no session check"
  if [ -n "${PITCHWELL_E2E_SCREENSHOT:-}" ]; then import -window root "$PITCHWELL_E2E_SCREENSHOT"; fi
}

deb() {
  local build=$1 dist=$2
  need cpack dpkg-deb dpkg-shlibdeps lintian Xvfb openbox wmctrl
  scratch_dir pitchwell-deb-test
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
  local package
  package=$(find "$work/out" -maxdepth 1 -name 'pitchwell-desktop_0.1.0_*.deb' -print -quit)
  [ -n "$package" ] || fail "no pitchwell-desktop_0.1.0 package in $(ls "$work/out")"

  lintian --fail-on error "$package" || fail "lintian reports errors"
  local depends
  depends=$(dpkg-deb -f "$package" Depends)
  for library in libc6 libgtk-3-0 libwebkit2gtk-4.1-0; do
    grep -qE "(^|, )$library \(>= " <<<"$depends" || fail "Depends lacks a versioned $library: $depends"
  done

  local root="$work/root"
  dpkg -x "$package" "$root"
  for program in pitchwell pitchwell-server; do
    [ -x "$root/usr/bin/$program" ] || fail "usr/bin/$program is missing or not executable"
  done
  for file in applications/$app_id.desktop metainfo/$app_id.metainfo.xml \
    icons/hicolor/scalable/apps/$app_id.svg doc/pitchwell-desktop/copyright \
    doc/pitchwell-desktop/changelog.gz man/man1/pitchwell.1.gz man/man1/pitchwell-server.1.gz; do
    [ -f "$root/usr/share/$file" ] || fail "usr/share/$file is missing"
  done
  for size in 16 24 32 48 64 128 256 512; do
    local png="$root/usr/share/icons/hicolor/${size}x$size/apps/$app_id.png"
    [ -f "$png" ] || fail "no ${size}x$size icon"
    [ "$(png_size "$png")" = "${size}x$size" ] || fail "the ${size}x$size icon is $(png_size "$png")"
  done
  diff -r "$dist" "$root/usr/share/pitchwell/dist" || fail "the packaged client differs from the build"

  "$here/../launcher/with_display.sh" "$0" launch "$root"
}

case ${1:-} in
  metadata) metadata "$2" ;;
  deb) deb "$2" "$3" ;;
  launch) launch "$2" ;;
  *) echo "usage: $0 metadata DIR | deb BUILD_DIR DIST_DIR" >&2; exit 2 ;;
esac
echo "ok: $1"
