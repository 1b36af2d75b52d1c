#!/usr/bin/env bash
# Starts Tavrel. Without a display it starts a private Xvfb with the window manager openbox and
# the tray host trayer, runs Tavrel there and prints commands that reach that screen.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [[ "${1:-}" == --on-private-screen ]]; then
  shift
  # Once the tray icon has embedded, its place on the screen makes commands that work as printed.
  (
    icon=""
    for _ in $(seq 100); do
      kill -0 $$ 2>/dev/null || exit 0
      icon=$(xwininfo -root -tree 2>/dev/null |
        awk '/"panel"/{p=1} p && /\("tavrel" "Tavrel"\)/ {print $1; exit}') || true
      [[ -n "$icon" ]] && break
      sleep 0.1
    done
    if [[ -z "$icon" ]]; then
      echo "Tavrel runs on display $DISPLAY, but its tray icon did not appear."
      exit 0
    fi
    eval "$(xdotool getwindowgeometry --shell "$icon")"
    x=$((X + WIDTH / 2)) y=$((Y + HEIGHT / 2))
    echo "Tavrel runs on display $DISPLAY; its tray icon sits at the bottom right, at $x,$y."
    echo "  Open the tray menu:       DISPLAY=$DISPLAY xdotool mousemove $x $y click 1"
    echo "  then choose Properties:   DISPLAY=$DISPLAY xdotool key Down Down Down Down Down Return"
    echo "  Switch the wallpaper:     DISPLAY=$DISPLAY xdotool mousemove $x $y click 3"
    echo "  Take a screenshot:        DISPLAY=$DISPLAY import -window root shot.png"
    echo "Stop Tavrel with Ctrl+C (it exits through its normal exit sequence)."
  ) &
  exec "$@"
fi

exe=$1; shift
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$exe" "$@"
fi
echo "No display found: starting Tavrel on a private Xvfb screen with openbox and the tray host trayer."
exec "$here/with-xvfb.sh" --wm --tray --screen 1280x1024x24 -- \
  bash "$here/run.sh" --on-private-screen "$exe" "$@"
