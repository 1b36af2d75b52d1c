#!/usr/bin/env bash
# The tray icon's two buttons in the four settings of "Swap icon clicks" and "Click icon for
# next": one opens the menu, the other switches between the user's own wallpaper and the preview,
# or installs the next picture, on the real root window.
TAVREL=$1
source "$(dirname "$0")/lib.sh"

mkdir -p "$PICS/walk"
solid "$PICS/walk/a.bmp" red
solid "$PICS/walk/b.jpg" lime
solid "$PICS/walk/c.BMP" blue
solid "$PICS/walk/own.bmp" white

# drag_off <button>: the button pressed on the tray icon, dragged far away and released there.
drag_off() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$(tray_icon)")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) sleep 0.1 mousedown "$1" \
    sleep 0.1 mousemove 600 300 sleep 0.1 mousemove 300 400 sleep 0.1 mouseup "$1"
}

# Neither button acts when it is let go away from the icon.
no_action_when_dragged_off() {
  local before
  before=$(root_colour)
  drag_off "$1"
  drag_off "$2"
  sleep 1
  popup_menu >/dev/null && fail "$3: a press dragged off the icon opened the menu"
  [[ "$(root_colour)" == "$before" ]] || fail "$3: a press dragged off the icon changed the wallpaper"
}

# row <swap> <next> <menu button> <other button> <what the other button does>
row() {
  local swap=$1 next=$2 menu=$3 other=$4 action=$5 what="swap $1, next $2, button $4"
  rm -rf "$CONFIG" "$DATA"
  mkdir -p "$CONFIG"
  printf '[Desktop]\nWallpaper=%s\nTileWallpaper=1\n' "$PICS/walk/own.bmp" >"$CONFIG/Desktop.ini"
  printf '[Prefs]\nRandomize=0\nSwapClicks=%s\nLeftClickNext=%s\n' "$swap" "$next" >"$CONFIG/Tavrel.ini"
  start_tavrel
  wait_for 10 has_tray_icon || fail "$what: the tray icon did not appear"
  # Start-up previewed b.jpg, the second picture.
  tray_click "$other"
  if [[ $action == switch ]]; then
    expect_root "$what: the switch to the preview" green
    no_action_when_dragged_off "$other" "$menu" "$what"
    tray_click "$other"
    expect_root "$what: the switch back to the user's own wallpaper" white
  else
    expect_root "$what: the next picture" blue
    no_action_when_dragged_off "$other" "$menu" "$what"
    tray_click "$other"
    expect_root "$what: the picture after it" white
  fi
  popup_menu >/dev/null && fail "$what: the button opened the menu"
  tray_click "$menu"
  wait_for 5 popup_menu >/dev/null || fail "swap $swap, next $next: button $menu did not open the menu"
  xdotool key Escape
  stop_tavrel
}

row 0 0 3 1 switch
row 0 1 3 1 next
row 1 0 1 3 switch
row 1 1 1 3 next
echo "PASS"
