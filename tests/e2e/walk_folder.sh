#!/usr/bin/env bash
# Tavrel walks a folder of JPEG and BMP pictures on the real root window: a new user's start-up
# previews a picture of the folder, which the switching click installs and a second click takes
# back; the tray menu's "Next" installs the pictures in sequence, and so does a 1-second timer.
TAVREL=$1
source "$(dirname "$0")/lib.sh"


# A new user whose wallpaper lies in a folder with one other picture: no settings file, random
# order (the default), so start-up previews the other picture, which is position 1 either way.
mkdir -p "$PICS/two"
solid "$PICS/two/own.bmp" white
solid "$PICS/two/sky.jpg" blue
mkdir -p "$CONFIG"
printf '[Desktop]\nWallpaper=%s\nTileWallpaper=1\n' "$PICS/two/own.bmp" >"$CONFIG/Desktop.ini"
start_tavrel
wait_for 10 has_tray_icon || fail "the tray icon did not appear"
# With the default "Swap icon clicks" the right button switches.
tray_click 3
expect_root "the first switching click" blue
[[ "$(ini_value "$CONFIG/Desktop.ini" Wallpaper)" == "$PICS/two/own.bmp" ]] ||
  fail "installing the preview changed the user's own wallpaper in the store"
tray_click 3
expect_root "the second switching click" white
tray_click 3
expect_root "the third switching click" blue
stop_tavrel

# The tray menu's "Next", in sequence: a.bmp, b.jpg, c.BMP, own.bmp; start-up previewed b.jpg.
rm -rf "$CONFIG" "$DATA"
mkdir -p "$PICS/walk" "$CONFIG"
solid "$PICS/walk/a.bmp" red
solid "$PICS/walk/b.jpg" lime
solid "$PICS/walk/c.BMP" blue
solid "$PICS/walk/own.bmp" white
solid "$PICS/walk/.hidden.bmp" red
mkdir "$PICS/walk/sub.jpg"
printf '[Desktop]\nWallpaper=%s\nTileWallpaper=1\n' "$PICS/walk/own.bmp" >"$CONFIG/Desktop.ini"
printf '[Prefs]\nRandomize=0\n' >"$CONFIG/Tavrel.ini"
start_tavrel
wait_for 10 has_tray_icon || fail "the tray icon did not appear for Next"
for want in blue white red green blue; do
  choose_tray_item Next
  expect_root "Next" "$want"
done
stop_tavrel

# A 1-second timer switched on at start-up: each tick installs the preview and previews the
# next, so the root window runs through b.jpg, c.BMP, own.bmp, a.bmp.
rm -rf "$DATA"
printf '[Prefs]\nRandomize=0\nAutoTimer=1\nHours=0\nMinutes=0\nSeconds=1\n' >"$CONFIG/Tavrel.ini"
start_tavrel
wait_for 10 has_tray_icon || fail "the tray icon did not appear for the timer"
shown=()
end=$((SECONDS + 8))
while ((SECONDS < end)) && ((${#shown[@]} < 5)); do
  now=$(root_colour)
  [[ ${#shown[@]} -gt 0 && ${shown[-1]} == "$now" ]] || shown+=("$now")
  sleep 0.2
done
# The user's own wallpaper (white) may be on show before the first tick.
[[ ${shown[0]} == white ]] && shown=("${shown[@]:1}")
[[ "${shown[*]:0:4}" == "green blue white red" ]] ||
  fail "the timer showed ${shown[*]}, not green blue white red"
stop_tavrel
echo "PASS"
