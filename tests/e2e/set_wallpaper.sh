#!/usr/bin/env bash
# A JPEG picture previewed in the main window and installed with a click on the thumbnail shows
# on the root window tiled, stretched or centred, as Tavrel decided for its size.
TAVREL=$1
source "$(dirname "$0")/lib.sh"

red="255 0 0" green="0 255 0" blue="0 0 255" yellow="255 255 0" teal="0 128 128"

# A picture of four quadrants: red, green / blue, yellow.
quadrants() {
  local w=$(($2 / 2)) h=$(($3 / 2))
  convert -size ${w}x$h xc:red -size ${w}x$h xc:lime +append \
    \( -size ${w}x$h xc:blue -size ${w}x$h xc:yellow +append \) -append -quality 95 "$1"
}

# Shows the main window, previews the desktop's own wallpaper (the JPEG) and installs it.
preview_and_install() {
  click_window "$(tray_icon)" 1
  wait_for 5 popup_menu >/dev/null || fail "the tray menu did not open"
  xdotool key --delay 50 Down Down Down Down Down Return
  wait_for 5 main_window >/dev/null || fail "the main window did not show"
  local window centre
  window=$(main_window)
  centre=$(thumbnail_centre "$window")
  preview_windows_default $centre
  sleep 0.5
  import -window "$window" "$E2E_HOME/previewed.png"
  cmp -s "$E2E_HOME/window.png" "$E2E_HOME/previewed.png" && fail "the preview did not change"
  # A click on the thumbnail sets the wallpaper; Esc then hides the window.
  xdotool click 1
  sleep 0.5
  xdotool key Escape
  wait_for 5 bash -c '! xdotool search --onlyvisible --name "^Tavrel\$" >/dev/null' ||
    fail "Esc did not hide the window"
  sleep 0.3
  import -window root "$E2E_HOME/root.png"
}

# check <what> <x> <y> <colour>
check() {
  local got
  got=$(pixel "$E2E_HOME/root.png" "$2" "$3")
  near "$got" "$4" || fail "$1: the root window at ($2, $3) is ($got), not ($4)"
}

run_case() {
  local name=$1 w=$2 h=$3
  rm -rf "$CONFIG" "$DATA"
  mkdir -p "$CONFIG"
  quadrants "$PICS/$name.jpg" "$w" "$h"
  printf '[Desktop]\nWallpaper=%s\nTileWallpaper=0\nWallpaperStyle=0\n' "$PICS/$name.jpg" >"$CONFIG/Desktop.ini"
  # A picture folder without pictures, so that start-up previews nothing of its own.
  mkdir -p "$E2E_HOME/empty"
  printf '[Prefs]\nFolder=%s\n' "$E2E_HOME/empty" >"$CONFIG/Tavrel.ini"
  start_tavrel
  wait_for 10 has_tray_icon || fail "$name: the tray icon did not appear"
  preview_and_install
  if [[ -n "${TAVREL_SHOTS:-}" ]]; then cp "$E2E_HOME/root.png" "$TAVREL_SHOTS/root-$name.png"; fi
}

# 200 x 150 on 1024 x 768 leaves room for four more copies across: tiled from the top-left.
run_case tiled 200 150
check tiled 50 37 "$red"
check tiled 150 37 "$green"
check tiled 50 112 "$blue"
check tiled 250 37 "$red"
check tiled 450 187 "$red"
check tiled 810 620 "$red"
[[ "$(ini_value "$CONFIG/Desktop.ini" TileWallpaper)" == 1 ]] || fail "tiled: TileWallpaper is not 1"
stop_tavrel

# 800 x 600 has the screen's shape: stretched to the whole screen.
run_case stretched 800 600
check stretched 256 192 "$red"
check stretched 768 192 "$green"
check stretched 256 576 "$blue"
check stretched 768 576 "$yellow"
check stretched 3 3 "$red"
check stretched 1020 700 "$yellow"
[[ "$(ini_value "$CONFIG/Desktop.ini" WallpaperStyle)" == 2 ]] || fail "stretched: WallpaperStyle is not 2"
stop_tavrel

# 1000 x 700 is neither small enough to tile nor close enough in shape: centred on the colour.
run_case centred 1000 700
check centred 5 5 "$teal"
check centred 1019 700 "$teal"
check centred 30 50 "$red"
check centred 1000 50 "$green"
check centred 30 720 "$blue"
check centred 1000 720 "$yellow"
[[ -f "$DATA/\$Install.bmp" ]] || fail "centred: the converted picture was not moved to \$Install.bmp"
stop_tavrel
echo "PASS"
