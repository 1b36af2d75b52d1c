#!/usr/bin/env bash
# Starts Tavrel. Without a display it starts a private Xvfb with a tray host and runs Tavrel there.
set -euo pipefail
exe=$1; shift
here=$(cd "$(dirname "$0")" && pwd)
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$exe" "$@"
fi
echo "No display found: starting Tavrel on a private Xvfb screen with the tray host trayer."
exec "$here/with-xvfb.sh" --tray --screen 1280x1024x24 -- bash -c '
  echo "Tavrel runs on display $DISPLAY (the tray icon sits at the bottom right)."
  echo "Look at that screen with:    DISPLAY=$DISPLAY import -window root shot.png"
  echo "Click the tray icon with:    DISPLAY=$DISPLAY xdotool search --name \"^panel$\" ..."
  echo "Stop Tavrel with Ctrl+C (it exits through its normal exit sequence)."
  exec "$0" "$@"' "$exe" "$@"
