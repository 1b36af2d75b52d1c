#!/usr/bin/env bash
# The tray icon as the user sees and clicks it. While a big JPEG is previewed the icon shows its
# busy picture (the red dot), painted before the work starts, and the cursor over it is the busy
# one. Each release of a double click, of either button, acts as a single click.
TAVREL=$1 CURSOR_IMAGE=$2
source "$(dirname "$0")/lib.sh"

# red_dot <capture of the icon>: the number of red pixels where the busy picture has its dot.
red_dot() { convert "$1" -crop 6x6+0+3 +repage -fx '(r>0.7&&g<0.35&&b<0.35)?1:0' -format '%[fx:round(mean*w*h)]' info:; }

# The tray's "Next" previews a 24-megapixel JPEG, with two-pass colour quantisation (-colors 256)
# so that the preview takes a while, then installs it.
mkdir -p "$PICS/busy"
convert -size 6000x4000 gradient:red-blue -quality 85 "$PICS/busy/big.jpg"
solid "$PICS/busy/own.bmp" white
mkdir -p "$CONFIG"
printf '[Desktop]\nWallpaper=%s\nTileWallpaper=1\n' "$PICS/busy/own.bmp" >"$CONFIG/Desktop.ini"
printf '[Prefs]\nRandomize=0\n' >"$CONFIG/Tavrel.ini"
start_tavrel -colors 256
wait_for 10 has_tray_icon || fail "the tray icon did not appear"
icon=$(tray_icon)
eval "$(xdotool getwindowgeometry --shell "$icon")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
sleep 0.5
import -window "$icon" "$E2E_HOME/idle.png"
(($(red_dot "$E2E_HOME/idle.png") < 3)) || fail "the idle icon already shows the busy dot"
idle_cursor=$("$CURSOR_IMAGE")
click_window "$icon" 1
wait_for 5 popup_menu >/dev/null || fail "the tray menu did not open"
xdotool key Down Return
dot=0 busy_cursor=0 end=$((SECONDS + 30))
# Until the preview has been installed (its bitmap moves to "$Install.bmp").
while [[ ! -e "$DATA/\$Install.bmp" ]] && ((SECONDS < end)); do
  import -window "$icon" "$E2E_HOME/busy.png"
  (($(red_dot "$E2E_HOME/busy.png") >= 8)) && dot=1
  [[ "$("$CURSOR_IMAGE")" != "$idle_cursor" ]] && busy_cursor=1
  ((dot && busy_cursor)) && break
done
((dot)) || fail "the busy picture never reached the screen during the preview"
((busy_cursor)) || fail "the busy cursor never reached the screen during the preview"
stop_tavrel

# double_click <swap icon clicks> <button>: with "Click icon for next", a double click of the
# button that goes on to the next picture installs two pictures, one after the other.
mkdir -p "$PICS/walk"
solid "$PICS/walk/a.bmp" red
solid "$PICS/walk/b.bmp" lime
solid "$PICS/walk/c.bmp" blue
solid "$PICS/walk/own.bmp" white
double_click() {
  local what="double click of button $2"
  rm -rf "$CONFIG" "$DATA"
  mkdir -p "$CONFIG"
  printf '[Desktop]\nWallpaper=%s\nTileWallpaper=1\n' "$PICS/walk/own.bmp" >"$CONFIG/Desktop.ini"
  printf '[Prefs]\nRandomize=0\nSwapClicks=%s\nLeftClickNext=1\n' "$1" >"$CONFIG/Tavrel.ini"
  start_tavrel
  wait_for 10 has_tray_icon || fail "$what: the tray icon did not appear"
  # Start-up previewed b.bmp; the two clicks install c.bmp (blue), then own.bmp (white).
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$(tray_icon)")"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) sleep 0.2 click --repeat 2 --delay 80 "$2"
  expect_root "$what" white
  stop_tavrel
}
double_click 1 3
double_click 0 1
echo "PASS"
