#!/usr/bin/env bash
# The real launcher on a display with a window manager; run it through with_display.sh.
#   window_test.sh window  LAUNCHER SERVER   the window opens on the loaded page, the server's lines
#                                            reach the log, a close request stops everything, exit 0
#   window_test.sh popups  LAUNCHER SIDECAR  links to a new browsing context go to the desktop's
#                                            browser, never to a second web view; print shows a dialog
#   window_test.sh orphans LAUNCHER SIDECAR  neither a start-up failure after the spawn nor a crash
#                                            of the launcher leaves a server running
#   window_test.sh foreign LAUNCHER SIDECAR  another process listening on the remembered port before
#                                            the server binds it is never talked to: the window
#                                            opens on the server's own new port
#   window_test.sh storage LAUNCHER SIDECAR  what the page keeps in local storage is there at the
#                                            next start
#   window_test.sh failures LAUNCHER SIDECAR a missing server program, a blocked log directory, or a
#                                            data directory that cannot be made, resolved or written
#                                            ends the start with its own message, on standard error
#                                            and in a dialog, and no window
#   window_test.sh damaged LAUNCHER SERVER   a damaged database is reported in a dialog at once,
#                                            whose buttons restore the newest sound backup, start on
#                                            an empty database or quit (as SIGTERM does), the
#                                            damaged file kept
#   window_test.sh transfer LAUNCHER SIDECAR a download asks where to save, in the user's download
#                                            directory with the name the server gave, and a cancel
#                                            saves nothing; a file input opens the file chooser
#   window_test.sh microphone LAUNCHER SIDECAR the page's request for the microphone brings the
#                                            dialog in the page's language, then the stream; camera,
#                                            screen and another address are refused; the answer
#                                            holds at the next start; a remembered refusal is asked
#                                            again (the page reloaded) when the page says so
#   window_test.sh screen  LAUNCHER SERVER   with the real server and client the window shows a drawn
#                                            screen, and the page's first drawn screen is logged once
# SERVER is installed as pitchwell-server beside a copy of the launcher. Set
# PITCHWELL_E2E_SCREENSHOT=file.png to keep a screenshot of the open window, and PITCHWELL_E2E_DIST
# to a client build to install it as the copy's resources instead of the source tree's.
set -euo pipefail
scenario=$1 launcher=$2 server=$3
: "${DISPLAY:?run it through with_display.sh}"

source "$(dirname "$0")/../support/shell_prologue.sh"
scratch_dir pitchwell-window-test
show_logs() { for f in "$work"/*.log; do echo "--- $f"; tail -n 40 "$f"; done; }
# A command that fails outside a check ends the test too (set -e), and says which; within a
# command substitution the caller judges the result.
set -E
trap '[ "$BASH_SUBSHELL" -gt 0 ] || fail "line $LINENO: \"$BASH_COMMAND\" ended with status $?"' ERR

mkdir -p "$work/bin" "$work/xdg"
here_dist=$(cd "$(dirname "$0")/../.." && pwd)/resources/dist
cp "$launcher" "$work/bin/pitchwell"
cp "$server" "$work/bin/pitchwell-server"
if [ -n "${PITCHWELL_E2E_DIST:-}" ]; then
  mkdir -p "$work/share/pitchwell"
  cp -r "$PITCHWELL_E2E_DIST" "$work/share/pitchwell/dist"
fi
export XDG_DATA_HOME="$work/xdg/data" XDG_CACHE_HOME="$work/xdg/cache" XDG_CONFIG_HOME="$work/xdg/config"
export XDG_STATE_HOME="$work/xdg/state"
log="$XDG_STATE_HOME/com.quillmark.pitchwell/pitchwell.log"

start_launcher() {
  "$work/bin/pitchwell" >"$work/launcher.log" 2>"$work/launcher-stderr.log" &
  launcher_pid=$!
  pids+=("$launcher_pid")
}

# The pid of the server the launcher started (its child running our pitchwell-server copy).
server_pid() { child_running "$launcher_pid" "$work/bin/pitchwell-server"; }
running() { [ -e "/proc/$1" ] && ! grep -q '^[0-9]* (.*) Z' "/proc/$1/stat" 2>/dev/null; }
gone() { ! running "$1"; }
window_titles() { wmctrl -l | awk '{ $1=$2=$3=""; sub(/^ +/, ""); print }'; }
window_open() { window_titles | grep -qx Pitchwell; }
windows_open() { [ "$(window_titles | grep -cx Pitchwell)" -eq "$1" ]; }
pages_loaded() {
  local n
  n=$(grep -c '\[shell\]\[INFO\] window "main" finished loading http://127.0.0.1:' "$log" 2>/dev/null) || true
  [ "${n:-0}" -ge "$1" ]
}
page_loaded() { pages_loaded 1; }
# The inner size of the managed window, as "WIDTHxHEIGHT".
window_size() { wmctrl -lG | awk '{ size = $5 "x" $6; $1=$2=$3=$4=$5=$6=$7=""; sub(/^ +/, ""); if ($0 == "Pitchwell") print size }'; }

# The start-up failure's dialog, once shown; a key pressed in it.
dialog_title="Pitchwell cannot start"
dialog_shown() { xdotool search --onlyvisible --name "^$dialog_title\$" >/dev/null 2>&1; }
in_dialog() {
  local wid
  wid=$(xdotool search --onlyvisible --name "^$dialog_title\$" | head -n 1)
  xdotool windowactivate --sync "$wid" 2>/dev/null || true
  sleep 0.3
  local key
  for key in "$@"; do xdotool key "$key"; sleep 0.2; done
}

screenshot() { if [ -n "${PITCHWELL_E2E_SCREENSHOT:-}" ]; then import -window root "$PITCHWELL_E2E_SCREENSHOT"; fi; }

# One start of the launcher up to the loaded page, checked, then a real close request. The first
# start (argument first) loads the client's script from the server; a later one may take it from
# the page's caches (the script is immutable, and the page registers a service worker) if the
# first one stayed long enough to fill them.
open_and_close() {
  local first=${1:-}
  start_launcher
  wait_for 60 window_open || fail "no window titled Pitchwell"
  wait_for 60 page_loaded || fail "the main page did not finish loading"
  server=$(server_pid) || fail "no server process under the launcher"
  port=$(sed -n 's/.*server sidecar listening on port \([0-9]*\) .*/\1/p' "$log")
  grep -q "finished loading http://127.0.0.1:$port/ " "$log" || fail "the window is not on the server's port $port"
  grep -q "\]\[app_lib\]\[INFO\] \[server\] listening on http://127.0.0.1:$port/" "$log" \
    || fail "the server's output is not relayed into the log"
  [ -z "$first" ] || grep -q "\]\[app_lib\]\[INFO\] \[server\] GET /assets/[^ ]*\.js 200" "$log" \
    || fail "the page did not load its script from the server"
  grep -q "^\[[0-9-]*\]\[[0-9:]*\]\[app_lib\]\[INFO\] \[server\] " "$work/launcher.log" \
    || fail "relayed lines are missing from standard output"
  ! grep -q "LanternMeadowPlumStaticNine" "$log" "$work/launcher.log" || fail "the session secret was logged"
  grep -q "\]\[app_lib\]\[INFO\] hardware acceleration \(off\|left to WebKit\|on, painting on the processor\): ." "$log" \
    || fail "the web view's acceleration choice was not logged"
  if grep -q "\]\[INFO\] hardware acceleration on, painting on the processor: " "$log"; then
    grep -q "\]\[INFO\] painting: WEBKIT_SKIA_ENABLE_CPU_RENDERING=1$" "$log" \
      || fail "rendering in software left WebKit painting through GL"
  else
    ! grep -q "\]\[INFO\] painting: " "$log" || fail "WebKit's own way of drawing was changed"
  fi
  [ "$(window_size)" = 1200x860 ] || fail "the window's inner size is $(window_size), not 1200x860"
  screenshot
  wmctrl -c Pitchwell
  wait_for 30 gone "$launcher_pid" || fail "the launcher did not exit after the close request"
  local status=0
  wait "$launcher_pid" || status=$?
  [ "$status" -eq 0 ] || fail "the launcher exited with status $status"
  gone "$server" || fail "the server (pid $server) outlived the launcher"
}

case $scenario in
  window)
    # Twice: the second start finds the first one's port again, so the page keeps its origin. The
    # log directory removed in between is made again.
    open_and_close first; first_port=$port
    rm -rf "$(dirname "$log")"
    PITCHWELL_GPU=on open_and_close
    [ "$port" = "$first_port" ] || fail "the second start moved from port $first_port to $port"
    grep -q "\]\[INFO\] hardware acceleration left to WebKit: PITCHWELL_GPU=on$" "$log" \
      || fail "PITCHWELL_GPU=on did not leave acceleration to WebKit"
    ;;
  popups)
    # The desktop's default browser is a recorder, through the user's own MIME associations.
    mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
    printf '#!/bin/sh\necho "$1" >> %s/opened\n' "$work" >"$work/bin/browser"
    chmod +x "$work/bin/browser"
    printf '[Desktop Entry]\nType=Application\nName=Recorder\nExec=%s/bin/browser %%u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n' \
      "$work" >"$XDG_DATA_HOME/applications/pitchwell-test-browser.desktop"
    printf '[Default Applications]\nx-scheme-handler/http=pitchwell-test-browser.desktop\nx-scheme-handler/https=pitchwell-test-browser.desktop\n' \
      >"$XDG_CONFIG_HOME/mimeapps.list"
    opened() { grep -qx "$1" "$work/opened" 2>/dev/null; }
    opened_once() { [ "$(grep -cx "$1" "$work/opened")" -eq 1 ]; }
    windows() { wmctrl -l | wc -l; }

    PITCHWELL_TEST_SIDECAR=popups start_launcher
    wait_for 60 page_loaded || fail "the main page did not finish loading"
    wait_for 20 sh -c "xdotool search --onlyvisible --name '^Pitchwell\$' >/dev/null" || fail "the window is not shown"
    wid=$(xdotool search --onlyvisible --name '^Pitchwell$' | head -n 1)
    # A click that lands while a loaded machine is still laying the page out does nothing, so it
    # is given again until it has an effect (a click that had one is never repeated).
    click_until() {
      local y=$1; shift
      for _ in 1 2 3; do
        xdotool mousemove --window "$wid" 600 "$y" click 1
        wait_for 10 "$@" && return 0
      done
      return 1
    }
    # Thirds of the 860-pixel-high page: the target=_blank link, window.open, window.print.
    click_until 140 opened https://example.invalid/target-blank || fail "target=_blank did not reach the browser"
    click_until 430 opened https://example.invalid/window-open || fail "window.open did not reach the browser"
    [ "$(windows)" -eq 1 ] || fail "a second window opened: $(wmctrl -l)"
    xdotool mousemove --window "$wid" 600 720 click 1
    wait_for 20 sh -c '[ "$(wmctrl -l | wc -l)" -ge 2 ]' || fail "window.print showed no print dialog"
    screenshot
    echo "windows while printing: $(wmctrl -l | cut -d' ' -f5- | tr '\n' '|')"
    for uri in https://example.invalid/target-blank https://example.invalid/window-open; do
      opened_once "$uri" || fail "$uri went to the browser $(grep -cx "$uri" "$work/opened") times"
    done
    ;;
  orphans)
    # A server that never listens: set-up fails after the spawn and must take the server down.
    PITCHWELL_TEST_SIDECAR=silent start_launcher
    wait_for 10 server_pid >/dev/null || fail "no server process under the launcher"
    server=$(server_pid)
    wait_for 40 dialog_shown || fail "the launcher did not give up waiting"
    gone "$server" || fail "the server (pid $server) outlived the failed start-up"
    in_dialog Return
    wait_for 10 gone "$launcher_pid" || fail "the launcher did not end with its dialog"
    status=0; wait "$launcher_pid" || status=$?
    [ "$status" -ne 0 ] || fail "a failed start-up exited with status 0"
    grep -qx "server sidecar did not start listening in time" "$work/launcher-stderr.log" \
      || fail "the readiness failure was not reported"
    gone "$server" || fail "the server (pid $server) outlived the failed start-up"
    window_open && fail "a window was opened although start-up failed"

    # A launcher that crashes: the parent-death signal takes the server down.
    start_launcher
    wait_for 60 page_loaded || fail "the main page did not finish loading"
    server=$(server_pid) || fail "no server process under the launcher"
    kill -9 "$launcher_pid"
    wait_for 10 gone "$server" || fail "the server (pid $server) outlived the killed launcher"
    ;;
  storage)
    starts_seen() { grep -q "\[server\] GET /starts/$1 " "$log" 2>/dev/null; }
    for start in 1 2; do
      PITCHWELL_TEST_SIDECAR=storage start_launcher
      wait_for 60 starts_seen "$start" || fail "start $start did not find $((start - 1)) earlier starts in local storage"
      wmctrl -c Pitchwell
      wait_for 30 gone "$launcher_pid" || fail "the launcher did not exit after the close request"
    done
    [ -d "$XDG_DATA_HOME/com.quillmark.pitchwell/webview" ] || fail "no website data under the data directory"
    ;;
  failures)
    # Each case: how to break the start, then the start of the message the launcher ends with.
    expect_failure() {
      start_launcher
      wait_for 30 dialog_shown || fail "no dialog for: $1"
      grep -q "^$1" "$work/launcher-stderr.log" || fail "no message starting with: $1"
      ! window_open || fail "a window was opened although start-up failed"
      in_dialog Return
      wait_for 10 gone "$launcher_pid" || fail "the launcher kept running: $1"
      status=0; wait "$launcher_pid" || status=$?
      [ "$status" -ne 0 ] || fail "a failed start-up exited with status 0"
      grep -q "^$1" "$work/launcher-stderr.log" || fail "no message starting with: $1"
      ! window_open || fail "a window was opened although start-up failed"
    }
    mv "$work/bin/pitchwell-server" "$work/server-aside"
    expect_failure "failed to spawn server sidecar: .*$work/bin/pitchwell-server"
    mv "$work/server-aside" "$work/bin/pitchwell-server"
    # A file where the log directory belongs: set-up returns the logging facility's error.
    mkdir -p "$XDG_STATE_HOME"
    : >"$XDG_STATE_HOME/com.quillmark.pitchwell.blocked"
    XDG_STATE_HOME="$XDG_STATE_HOME/com.quillmark.pitchwell.blocked" \
      expect_failure "Failed to setup app: .*com.quillmark.pitchwell.blocked"
    # The data directory's own steps report their own failures.
    rm -rf "$XDG_DATA_HOME/com.quillmark.pitchwell"
    : >"$XDG_DATA_HOME/com.quillmark.pitchwell"
    expect_failure "failed to create app data dir: .*$XDG_DATA_HOME/com.quillmark.pitchwell"
    rm "$XDG_DATA_HOME/com.quillmark.pitchwell"
    # An existing data directory that cannot be written (immutable even for root, who runs these).
    mkdir -p "$XDG_DATA_HOME/com.quillmark.pitchwell"
    chattr +i "$XDG_DATA_HOME/com.quillmark.pitchwell"
    cleanup_immutable() { chattr -i "$XDG_DATA_HOME/com.quillmark.pitchwell" 2>/dev/null || true; }
    trap 'cleanup_immutable; cleanup' EXIT
    expect_failure "app data dir is not writable: $XDG_DATA_HOME/com.quillmark.pitchwell: .* (make it writable, or set XDG_DATA_HOME"
    cleanup_immutable
    HOME=relative/home XDG_DATA_HOME=relative/data \
      expect_failure 'failed to resolve app data dir: neither XDG_DATA_HOME nor the home directory ("relative/home") is an absolute path$'
    ;;
  foreign)
    # Another user's process holds the port the last start used: bound before this start, it
    # listens once the server has been spawned, and before the server (told to wait) binds.
    foreign_port() { sed -n 's/^listening on http:\/\/127.0.0.1:\([0-9]*\)\/$/\1/p' "$work/first-port.log"; }
    PITCHWELL_TEST_SIDECAR=serve PORT=0 "$work/bin/pitchwell-server" >"$work/first-port.log" 2>&1 &
    pids+=($!); probe=$!
    wait_for 10 sh -c "grep -q listening '$work/first-port.log'" || fail "no free port was found"
    taken=$(foreign_port)
    kill -9 "$probe"; wait "$probe" 2>/dev/null || true
    mkdir -p "$XDG_DATA_HOME/com.quillmark.pitchwell"
    echo "$taken" >"$XDG_DATA_HOME/com.quillmark.pitchwell/last-port"
    PITCHWELL_TEST_SIDECAR=foreign PORT=$taken "$work/bin/pitchwell-server" >"$work/foreign.log" 2>&1 &
    foreign=$!; pids+=("$foreign")
    wait_for 10 sh -c "grep -qx bound '$work/foreign.log'" || fail "the foreign process did not bind port $taken"
    PITCHWELL_TEST_SIDECAR_BIND_DELAY_MS=1500 start_launcher
    wait_for 10 server_pid >/dev/null || fail "no server process under the launcher"
    kill -USR1 "$foreign"
    wait_for 10 sh -c "grep -qx listening '$work/foreign.log'" || fail "the foreign process did not listen"
    wait_for 60 page_loaded || fail "the main page did not finish loading"
    port=$(sed -n 's/.*server sidecar listening on port \([0-9]*\) .*/\1/p' "$log")
    [ -n "$port" ] && [ "$port" != "$taken" ] || fail "the window is on port ${port:-none}, the foreign process's $taken"
    grep -q "finished loading http://127.0.0.1:$port/ " "$log" || fail "the window is not on the server's port $port"
    ! grep -qx connection "$work/foreign.log" || fail "the launcher talked to the foreign process on port $taken"
    grep -q "\[WARN\] the server could not listen on port $taken, the last start's (.*): trying a free one$" "$log" \
      || fail "the move to a free port was not logged"
    [ "$(cat "$XDG_DATA_HOME/com.quillmark.pitchwell/last-port")" = "$port" ] || fail "the new port was not remembered"
    wmctrl -c Pitchwell
    wait_for 30 gone "$launcher_pid" || fail "the launcher did not exit after the close request"
    ;;
  damaged)
    data="$XDG_DATA_HOME/com.quillmark.pitchwell"
    mkdir -p "$data/backups"
    # A sound database of the server's own making, stopped as it stops (its log written back).
    HOST=127.0.0.1 PORT=0 DATA_DIR="$data" DIST_DIR="$here_dist" "$work/bin/pitchwell-server" >"$work/seed.log" 2>&1 &
    seed=$!; pids+=("$seed")
    wait_for 20 sh -c "grep -q '^listening on' '$work/seed.log'" || fail "the server did not start on a new database"
    kill -TERM "$seed"; wait "$seed" || true
    cp "$data/pitchwell.db" "$data/backups/pitchwell-2026-12-17.db"
    # A newer backup that fails its check is passed over.
    echo "not a database" >"$data/backups/pitchwell-2026-12-18.db"
    damage() { rm -f "$data/pitchwell.db" "$data/pitchwell.db-wal" "$data/pitchwell.db-shm"; printf 'damaged %s\n' "$1" >"$data/pitchwell.db"; }
    kept_as() { grep -lx "damaged $1" "$data"/pitchwell.db.* 2>/dev/null | head -n 1; }
    expect_dialog() {
      : >"$work/launcher-stderr.log"
      start_launcher
      wait_for 10 dialog_shown || fail "no dialog at once for the damaged database"
      grep -q "^the database in $data is damaged: database damaged: $data/pitchwell.db: file is not a database$" \
        "$work/launcher-stderr.log" || fail "the damage was not reported on standard error"
      grep -q "\]\[ERROR\] the database in $data is damaged" "$log" || fail "the damage was not logged"
      grep -q '\]\[shell\]\[INFO\] dialog "Pitchwell cannot start" shown [0-9]* ms after exec$' "$log" \
        || fail "the dialog's showing was not logged"
      ! window_open || fail "a window was opened on a damaged database"
    }
    opens_on_a_database() {
      wait_for 60 page_loaded || fail "the main page did not finish loading after: $1"
      grep -q "\[server\] listening on http://127.0.0.1:" "$log" || fail "the server did not start after: $1"
      wmctrl -c Pitchwell
      wait_for 30 gone "$launcher_pid" || fail "the launcher did not exit after the close request"
      : >"$log"
    }

    # The first button restores the newest sound backup; the damaged file is kept beside it.
    damage one
    expect_dialog
    screenshot
    in_dialog Return
    opens_on_a_database "the restore"
    aside=$(kept_as one) || true
    case "$aside" in "$data"/pitchwell.db.replaced-*) ;; *) fail "the damaged database was not kept beside the restored one: ${aside:-none}";; esac
    cmp -s <(sqlite3 "$data/pitchwell.db" "PRAGMA integrity_check") <(echo ok) || fail "the restored database is not sound"

    # The second starts on an empty database, the damaged one kept aside.
    damage two
    expect_dialog
    in_dialog Tab Return
    opens_on_a_database "starting on an empty database"
    aside=$(kept_as two) || true
    case "$aside" in "$data"/pitchwell.db.damaged-*) ;; *) fail "the damaged database was not kept aside: ${aside:-none}";; esac

    # Quit leaves everything as it was.
    damage three
    expect_dialog
    in_dialog Tab Tab Return
    wait_for 10 gone "$launcher_pid" || fail "Quit did not end the launcher"
    status=0; wait "$launcher_pid" || status=$?
    [ "$status" -eq 1 ] || fail "Quit exited with status $status, not 1"
    [ "$(cat "$data/pitchwell.db")" = "damaged three" ] || fail "Quit changed the database"
    # So does SIGTERM (a logout) while the dialog waits.
    expect_dialog
    kill -TERM "$launcher_pid"
    wait_for 10 gone "$launcher_pid" || fail "SIGTERM did not end the launcher while its dialog waited"
    status=0; wait "$launcher_pid" || status=$?
    [ "$status" -eq 1 ] || fail "SIGTERM during the dialog exited with status $status, not 1"
    [ "$(cat "$data/pitchwell.db")" = "damaged three" ] || fail "SIGTERM changed the database"
    ;;
  microphone)
    export PITCHWELL_TEST_MOCK_CAPTURE=1
    choice="$XDG_DATA_HOME/com.quillmark.pitchwell/microphone-choice"
    seen() { [ "$(grep -c "\[server\] GET /$1 " "$log" 2>/dev/null)" -ge "$2" ]; }
    dialog_shown() { xdotool search --onlyvisible --name '^Microfono$' >/dev/null 2>&1; }
    # The dialog, found by its Italian title, answered with a button's mnemonic.
    answer_dialog() {
      wait_for 30 dialog_shown || fail "no microphone dialog in the page's language"
      sleep 0.5
      xdotool windowactivate --sync "$(xdotool search --onlyvisible --name '^Microfono$' | head -n 1)"
      xdotool key "$1"
      wait_for 10 sh -c "! xdotool search --onlyvisible --name '^Microfono\$' >/dev/null 2>&1" \
        || fail "the microphone dialog stayed open"
    }
    # Each start: the answers of the app's page, then the other address's refusal without a dialog.
    expect_start() {
      local n=$1 audio=$2 audio_count=$3
      wait_for 30 seen "$audio" "$audio_count" || fail "start $n: no request /$audio"
      wait_for 30 seen "video/refused/NotAllowedError" "$n" || fail "start $n: the camera was not refused"
      wait_for 30 seen "display/refused/[A-Za-z]*" "$n" || fail "start $n: the screen was not refused"
      wait_for 30 seen "other-audio/refused/NotAllowedError" "$n" \
        || fail "start $n: the microphone was not refused on another address"
      ! dialog_shown || fail "start $n: a dialog is open after the other address's request"
      wmctrl -c Pitchwell
      wait_for 30 gone "$launcher_pid" || fail "the launcher did not exit after the close request"
    }

    PITCHWELL_TEST_SIDECAR=microphone start_launcher
    answer_dialog alt+c
    expect_start 1 "audio/granted/audio/live" 1
    [ "$(cat "$choice")" = allow ] || fail "the allowed microphone is not remembered: $(cat "$choice" 2>&1)"
    # Remembered: the stream comes without a dialog.
    PITCHWELL_TEST_SIDECAR=microphone start_launcher
    expect_start 2 "audio/granted/audio/live" 2
    # A remembered refusal refuses without asking, until the page asks for the dialog again: then
    # the page is reloaded and asks, and the dialog's Deny is remembered.
    echo deny >"$choice"
    PITCHWELL_TEST_SIDECAR=microphone start_launcher
    wait_for 30 seen "audio/refused/NotAllowedError" 1 || fail "the remembered refusal did not hold"
    answer_dialog alt+n
    expect_start 3 "audio/refused/NotAllowedError" 2
    [ "$(cat "$choice")" = deny ] || fail "the refusal is not remembered: $(cat "$choice" 2>&1)"
    ;;
  transfer)
    downloads="$work/Downloads"
    mkdir -p "$downloads" "$XDG_CONFIG_HOME"
    echo "XDG_DOWNLOAD_DIR=\"$downloads\"" >"$XDG_CONFIG_HOME/user-dirs.dirs"
    printf '{"version":1}\n' >"$work/results.json"
    logged() { grep -q "$1" "$log"; }
    dialog() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1; }
    # A click on one half of the page, then a command answering the chooser it opens, once shown.
    in_chooser() {
      local y=$1 title=$2; shift 2
      xdotool mousemove --window "$wid" 600 "$y" click 1
      wait_for 20 sh -c "xdotool search --onlyvisible --name '^$title\$' >/dev/null" || fail "no chooser titled $title"
      sleep 0.5
      xdotool windowactivate --sync "$(dialog "$title")"
      "$@"
      wait_for 10 sh -c "! xdotool search --onlyvisible --name '^$title\$' >/dev/null" || fail "the chooser $title stayed open"
    }
    chooser_closed() { ! xdotool search --onlyvisible --name "^$title\$" >/dev/null; }
    # The typed path, then Return; a busy chooser (a slow machine, a sanitizer build) can let that
    # Return go by with the path still in its entry, so it is pressed again while the chooser is
    # open. ($title is in_chooser's.)
    open_path() {
      xdotool key ctrl+l sleep 0.3 type --delay 30 "$1"
      for _ in 1 2 3; do
        sleep 0.5
        xdotool key Return
        wait_for 5 chooser_closed && return 0
      done
    }
    source="http://127.0.0.1:[0-9]*/download/pitchwell-test-results.csv"

    PITCHWELL_TEST_SIDECAR=transfer start_launcher
    wait_for 60 page_loaded || fail "the main page did not finish loading"
    wait_for 20 sh -c "xdotool search --onlyvisible --name '^Pitchwell\$' >/dev/null" || fail "the window is not shown"
    wid=$(xdotool search --onlyvisible --name '^Pitchwell$' | head -n 1)
    # Accepted as proposed: the download directory and the server's name for the file.
    in_chooser 200 "Save Download" xdotool key Return
    wait_for 20 logged "\[shell\]\[INFO\] download of $source saved to $downloads/pitchwell-test-results.csv (47 bytes)$" \
      || fail "the accepted download was not logged as saved"
    cmp -s "$downloads/pitchwell-test-results.csv" <(printf 'answeredAt,correct\r\n2026-01-31T14:05:09Z,true\r\n') \
      || fail "the saved file is not the download"
    in_chooser 200 "Save Download" xdotool key Escape
    wait_for 20 logged "\[shell\]\[INFO\] download of $source cancelled$" || fail "the cancelled download was not logged"
    [ "$(ls -A "$downloads")" = pitchwell-test-results.csv ] || fail "a cancelled download left files: $(ls -A "$downloads")"
    ! logged "\]\[WARN\] download of" || fail "a download was logged as failed"
    # The page's file input: the file typed into the chooser reaches the page.
    in_chooser 600 "Select File" open_path "$work/results.json"
    wait_for 20 logged '\[server\] GET /picked/results.json/%7B%22version%22%3A1%7D ' \
      || fail "the chosen file did not reach the page"
    wmctrl -c Pitchwell
    wait_for 30 gone "$launcher_pid" || fail "the launcher did not exit after the close request"
    ;;
  screen)
    first_screens() { grep -c '\]\[shell\]\[INFO\] window "main" drew its first screen [0-9]* ms after exec$' "$log" 2>/dev/null; }
    first_screen_drawn() { [ "$(first_screens)" -ge 1 ]; }
    # A blank window is one flat colour, and so is the shell's background before the session check;
    # a drawn page has text, buttons and borders, so its pixels spread (measured here: the training
    # screen about 0.12, header and footer over an empty content area 0.04). The band between
    # header and footer is where the training screen is drawn: it must not be flat either.
    shot="$work/window.png"
    spread() { convert "$shot" "$@" -format '%[fx:standard_deviation] %k' info:; }
    window_drawn() {
      import -window "$wid" "$shot" 2>/dev/null || return 1
      read -r deviation colours < <(spread)
      read -r band_deviation _ < <(spread -crop 1200x640+0+100 +repage)
      awk -v d="$deviation" -v c="$colours" -v b="$band_deviation" 'BEGIN { exit !(d > 0.05 && c > 64 && b > 0.05) }'
    }
    start_launcher
    wait_for 60 page_loaded || fail "the main page did not finish loading"
    wait_for 60 first_screen_drawn || fail "the page did not report its first drawn screen"
    wait_for 20 sh -c "xdotool search --onlyvisible --name '^Pitchwell\$' >/dev/null" || fail "the window is not shown"
    wid=$(xdotool search --onlyvisible --name '^Pitchwell$' | head -n 1)
    drawn=0; wait_for 30 window_drawn || drawn=$?
    [ -z "${PITCHWELL_E2E_SCREENSHOT:-}" ] || cp "$shot" "$PITCHWELL_E2E_SCREENSHOT" 2>/dev/null || true
    [ "$drawn" -eq 0 ] || fail "the window looks blank: deviation ${deviation:-?} (${band_deviation:-?} under the header), ${colours:-?} colours"
    echo "window: standard deviation $deviation ($band_deviation under the header), $colours colours"
    # One line per start, whatever the page's renders did.
    [ "$(first_screens)" -eq 1 ] || fail "the first screen was logged $(first_screens) times"
    wmctrl -c Pitchwell
    wait_for 30 gone "$launcher_pid" || fail "the launcher did not exit after the close request"
    ;;
  *) echo "unknown scenario $scenario" >&2; exit 2 ;;
esac
echo "ok: $scenario"
