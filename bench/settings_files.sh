#!/usr/bin/env bash
# How often Tavrel opens and fsyncs its settings files for two installs and for one save, counted
# with strace on the real binary: two switching clicks with "Click icon for next" on (each
# installs the previewed picture and previews the next), then "OK" in the main window, then
# "Exit Tavrel" (a save, the user's wallpaper put back and the working files deleted).
# Run it on a private X server with a tray host:
#   scripts/with-xvfb.sh --tray -- bash bench/settings_files.sh build/tavrel
# Prints one table per action: opens for reading, temporary files created for a rewrite, fsyncs.
TAVREL=$(realpath "$1")
source "$(dirname "$0")/../tests/e2e/lib.sh"
command -v strace >/dev/null || fail "strace is not installed"

solid "$PICS/a.jpg" red 1024x768
solid "$PICS/b.bmp" blue 300x300
solid "$PICS/c.jpg" lime
mkdir -p "$CONFIG"
printf '[Prefs]\nFolder=%s\nRandomize=0\nLeftClickNext=1\n' "$PICS" >"$CONFIG/Tavrel.ini"

start_tavrel
wait_for 10 has_tray_icon || fail "the tray icon did not appear"
sleep 1

STRACE_PID=""
trace_start() {
  strace -f -qq -y -e trace=openat,fsync -p "$TAVREL_PID" -o "$E2E_HOME/$1.trace" &
  STRACE_PID=$!
  sleep 1  # until every thread is attached
}
trace_stop() {
  sleep 1
  kill -INT "$STRACE_PID" 2>/dev/null || true
  wait "$STRACE_PID" 2>/dev/null || true
}

# table <trace> <title>
table() {
  echo "$2"
  echo "| file | opens to read | rewrites (temporary files) | fsyncs |"
  echo "|---|---|---|---|"
  local name reads temps syncs
  for name in Tavrel.ini Desktop.ini Shown.ini Desktop.snapshot; do
    reads=$(grep -E "openat\(.*\"[^\"]*/$name(\.seed)?\"" "$1" | grep -vc 'O_CREAT' || true)
    temps=$(grep -E "openat\(.*\"[^\"]*/$name(\.seed)?\.new-[A-Za-z0-9]{6}\"" "$1" | grep -c 'O_CREAT' || true)
    syncs=$(grep -cE "fsync\([0-9]+<[^>]*/$name(\.seed)?\.new-[A-Za-z0-9]{6}>\)" "$1" || true)
    echo "| $name | $reads | $temps | $syncs |"
  done
  echo
}

# root_changes <what>: waits until the root window shows another colour than before.
shown=$(root_colour)
root_changes() {
  local end=$((SECONDS + 5)) now
  while ((SECONDS < end)); do
    now=$(root_colour)
    [[ $now != "$shown" ]] && { shown=$now; return 0; }
    sleep 0.2
  done
  fail "$1: the root window still shows $shown"
}

trace_start installs
tray_click 3
root_changes "the first install"
tray_click 3
root_changes "the second install"
trace_stop
table "$E2E_HOME/installs.trace" "Two installs (switching clicks):"

choose_tray_item Properties
wait_for 5 main_window >/dev/null || fail "the main window did not show"
trace_start save
xdotool windowfocus --sync "$(main_window)" key Return
trace_stop
table "$E2E_HOME/save.trace" "One save (\"OK\"):"

trace_start exit
choose_tray_item Exit
wait_exit
trace_stop
table "$E2E_HOME/exit.trace" "Exit (save, restore, working files deleted):"
[[ -n ${KEEP_TRACES:-} ]] && cp "$E2E_HOME"/*.trace "$KEEP_TRACES"/
exit 0
