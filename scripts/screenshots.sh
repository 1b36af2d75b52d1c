#!/usr/bin/env bash
# Takes the README's screenshots with the real binary on a private Xvfb with trayer:
# docs/tray-menu.png (the tray menu) and docs/preview.png (the Preview page with a picture).
# Usage: scripts/screenshots.sh [build-dir]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
mkdir -p "$top/docs"
exec "$top/scripts/with-xvfb.sh" --tray --screen 1024x768x24 -- bash -c '
  TAVREL=$1; DOCS=$2
  source "$3/tests/e2e/lib.sh"
  mkdir -p "$CONFIG"
  convert -size 640x480 gradient:"#1e5799"-"#7db9e8" \( -size 640x160 gradient:"#2f6b2f"-"#0b3d0b" \) \
    -gravity south -composite -fill "#ffd24a" -draw "circle 470,140 470,95" -quality 92 "$PICS/hills.jpg"
  printf "[Desktop]\nWallpaper=%s\nTileWallpaper=0\nWallpaperStyle=0\n" "$PICS/hills.jpg" >"$CONFIG/Desktop.ini"
  start_tavrel
  wait_for 10 has_tray_icon || fail "no tray icon"
  click_window "$(tray_icon)" 1
  wait_for 5 popup_menu >/dev/null || fail "no menu"
  sleep 0.3
  import -window root -crop 300x240+724+528 +repage "$DOCS/tray-menu.png"
  xdotool key --delay 50 Down Down Down Down Down Return
  wait_for 5 main_window >/dev/null || fail "no window"
  window=$(main_window)
  eval "$(xdotool getwindowgeometry --shell "$window")"
  wx=$X; wy=$Y
  import -window "$window" "$E2E_HOME/w.png"
  box=$(convert "$E2E_HOME/w.png" -fill black +opaque "#008080" -format "%@" info:)
  [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || fail "no thumbnail"
  xdotool mousemove --sync $((wx + BASH_REMATCH[3] + 70)) $((wy + BASH_REMATCH[4] + 50)) click 3
  wait_for 5 popup_menu >/dev/null || fail "no thumbnail menu"
  xdotool key --delay 50 Down Down Return
  sleep 0.5
  xdotool mousemove 0 0
  import -window "$window" "$DOCS/preview.png"
  stop_tavrel
' screenshots "$top/$build/tavrel" "$top/docs" "$top"
