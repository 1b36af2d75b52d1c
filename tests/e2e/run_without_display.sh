#!/usr/bin/env bash
# `make run` on a machine without a display: Tavrel runs on a private screen with a window
# manager, the commands it prints work as printed, and Ctrl+C ends it through its exit sequence.
TAVREL=$1 RUN=$2
source "$(dirname "$0")/lib.sh"
unset DISPLAY WAYLAND_DISPLAY

# Its own session and process group, as a terminal would give it, so that Ctrl+C can be sent.
setsid bash "$RUN" "$TAVREL" >"$E2E_HOME/run.log" 2>&1 &
run=$!
trap 'kill -TERM -- -$run 2>/dev/null; cleanup_e2e' EXIT
log_has() { grep -q "$1" "$E2E_HOME/run.log"; }
wait_for 30 log_has "^Stop Tavrel" || { cat "$E2E_HOME/run.log" >&2; fail "make run printed no commands"; }

# Every printed command, run as printed and in order, works: together they open the tray menu,
# show the main window and take a screenshot.
mapfile -t commands < <(grep -o 'DISPLAY=:[0-9]* .*' "$E2E_HOME/run.log")
((${#commands[@]} > 0)) || fail "make run printed no commands"
for command in "${commands[@]}"; do
  (cd "$E2E_HOME" && bash -c "$command") >/dev/null 2>&1 || fail "the printed command does not work: $command"
  sleep 0.3
done
export DISPLAY
DISPLAY=$(grep -o 'DISPLAY=:[0-9]*' "$E2E_HOME/run.log" | head -n1 | cut -d= -f2)
wait_for 5 main_window >/dev/null || fail "the printed commands did not show the main window"
[[ "$(identify -format %wx%h "$E2E_HOME/shot.png")" == 1280x1024 ]] || fail "the printed commands took no screenshot"

# openbox manages the windows there.
check=$(xprop -root _NET_SUPPORTING_WM_CHECK | sed -n 's/.*# \(0x[0-9a-f]*\).*/\1/p')
[[ -n "$check" && "$(xprop -id "$check" _NET_WM_NAME)" == *'"Openbox"'* ]] || fail "no openbox on the screen"
[[ "$(xprop -id "$(main_window)" _NET_FRAME_EXTENTS)" == *=* ]] || fail "the window manager did not frame the main window"

# Ctrl+C: SIGINT to the whole foreground group. The exit sequence saves the settings.
kill -INT -- -"$run"
end=$((SECONDS + 15))
while kill -0 "$run" 2>/dev/null; do
  ((SECONDS < end)) || fail "Ctrl+C did not end make run"
  sleep 0.1
done
[[ -f "$CONFIG/Tavrel.ini" ]] || fail "Ctrl+C did not end Tavrel through its exit sequence"
echo "PASS"
