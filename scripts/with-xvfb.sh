#!/usr/bin/env bash
# Runs a command on a private X server: Xvfb with -noreset (otherwise the server resets when its
# last client leaves and a retained wallpaper is lost), with --wm the window manager openbox and,
# with --tray, the tray host trayer.
# Usage: with-xvfb.sh [--wm] [--tray] [--screen WxHxD] [--] command [args...]
set -euo pipefail

tray=0
wm=0
screen=1024x768x24
while [[ $# -gt 0 ]]; do
  case "$1" in
    --tray) tray=1; shift ;;
    --wm) wm=1; shift ;;
    --screen) screen=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[[ $# -gt 0 ]] || { echo "usage: $0 [--wm] [--tray] [--screen WxHxD] command..." >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-x.XXXXXX")
xvfb_pid=""
tray_pid=""
wm_pid=""
cleanup() {
  [[ -n "$tray_pid" ]] && kill "$tray_pid" 2>/dev/null || true
  [[ -n "$wm_pid" ]] && kill "$wm_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The server, the window manager and the tray host run in sessions of their own: Ctrl+C in the
# terminal reaches the command, whose exit sequence still needs them, and not them.
setsid Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 "$screen" 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 200); do
  [[ -s "$work/display" ]] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.05
done
[[ -s "$work/display" ]] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY

if [[ $wm -eq 1 ]]; then
  # Its own empty configuration home: the user's openbox settings do not reach the tests.
  XDG_CONFIG_HOME="$work/wm-config" setsid openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  # The window manager is ready once it names its check window on the root window.
  for _ in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    kill -0 "$wm_pid" 2>/dev/null || { cat "$work/openbox.log" >&2; exit 1; }
    sleep 0.05
  done
fi

if [[ $tray -eq 1 ]]; then
  setsid trayer --edge bottom --align right --widthtype request --height 32 --transparent false \
    --tint 0xc0c0c0 --SetDockType true >"$work/trayer.log" 2>&1 &
  tray_pid=$!
  # The command may stop and restart its own tray host; only this one is ours to kill.
  export TAVREL_TRAYER_PID=$tray_pid
  # The tray host is ready once it owns the system tray selection of screen 0.
  for _ in $(seq 200); do
    xprop -root 2>/dev/null | grep -q . && xwininfo -root -tree 2>/dev/null | grep -qi 'panel' && break
    sleep 0.05
  done
fi

set +e
"$@"
rc=$?
exit $rc
