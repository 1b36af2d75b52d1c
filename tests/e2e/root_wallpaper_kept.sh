#!/usr/bin/env bash
# A plain X11 desktop whose wallpaper an X wallpaper setter made (hsetroot, which publishes the
# root pixmap as _XROOTPMAP_ID). A new user starts Tavrel and chooses "Exit Tavrel" at once: the
# screen still shows their picture. A picture set with the setter while Tavrel is not running
# becomes the user's own at the next start: after Tavrel has installed another, it comes back at
# exit. Both copies stay in Tavrel's data folder. The user's own wallpaper in PNG or JPEG comes back
# at exit too.
TAVREL=$1
source "$(dirname "$0")/lib.sh"

# same_screen <what> <png> [WxH+X+Y]: the root window shows exactly the pixels of the screenshot
# (in that part of the screen).
same_screen() {
  import -window root "$E2E_HOME/now.png"
  local differ part=${3:+[$3]}
  differ=$(compare -metric AE "$2$part" "$E2E_HOME/now.png$part" null: 2>&1) || true
  [[ "$differ" == "0" ]] || fail "$1: $differ pixels of the screen differ from the user's picture"
}

# A desktop of one plain colour, as `xsetroot -solid` in a session's start-up makes it: nothing is
# published, the root window's own background shows. A new user's first start and "Exit Tavrel"
# leave that colour on the screen. So does a later start in the same session, which finds Tavrel's
# own picture on the root, after a picture was installed with "Choose...".
xsetroot -solid '#203040'
import -window root "$E2E_HOME/plain-shown.png"
start_tavrel
wait_for 10 has_tray_icon || fail "the tray icon did not appear on the plain desktop"
exit_from_menu
# Above the tray, whose host repaints its own background when the icon leaves.
same_screen "after Exit Tavrel on a plain desktop" "$E2E_HOME/plain-shown.png" 1024x700+0+0
[[ -z "$(ini_value "$CONFIG/Desktop.ini" Wallpaper)" ]] || fail "a plain colour was taken for a wallpaper"
solid "$E2E_HOME/chosen.jpg" red
start_tavrel
wait_for 10 has_tray_icon || fail "the tray icon did not appear at the second start on the plain desktop"
open_dialog() { xdotool search --onlyvisible --name '^Open$' 2>/dev/null | head -n1; }
choose_tray_item Choose
wait_for 10 open_dialog >/dev/null || fail "Choose... did not open the open dialog"
xdotool windowfocus --sync "$(open_dialog)" type --delay 5 "$E2E_HOME/chosen.jpg"
# The first Enter may only close the name completion's list.
xdotool sleep 0.3 key Return sleep 0.3
[[ -n "$(open_dialog)" ]] && xdotool key Return
expect_root "the chosen picture" red
exit_from_menu
same_screen "after the second Exit Tavrel on a plain desktop" "$E2E_HOME/plain-shown.png" 1024x700+0+0
# From here on a desktop whose wallpaper a setter published, met by a new user again.
rm -rf "$CONFIG" "$DATA"

# Pictures with detail, so that a plain colour, a shifted or a scaled copy all differ.
convert -size 1024x768 xc:red -fill blue -draw 'rectangle 512,0 1023,383' \
  -fill green -draw 'rectangle 0,384 511,767' -fill white -draw 'rectangle 100,100 140,700' \
  "$E2E_HOME/mine.png"
convert -size 300x200 plasma:fractal -seed 7 "$E2E_HOME/other.png"

hsetroot -center "$E2E_HOME/mine.png" >/dev/null
xprop -root _XROOTPMAP_ID | grep -q 'pixmap id' || fail "hsetroot did not publish its pixmap"
import -window root "$E2E_HOME/mine-shown.png"

start_tavrel
wait_for 10 has_tray_icon || fail "the tray icon did not appear"
exit_from_menu
same_screen "after the first Exit Tavrel" "$E2E_HOME/mine-shown.png"
first="$DATA/Wallpapers/RootWallpaper-1.bmp"
[[ -f "$first" ]] || fail "the user's picture was not saved in the data folder"
[[ "$(ini_value "$CONFIG/Desktop.ini" Wallpaper)" == "$first" ]] || fail "Desktop.ini does not name the saved picture"
[[ "$(ini_value "$CONFIG/Desktop.ini" TileWallpaper)" == "1" ]] || fail "the saved picture is not tiled"
[[ "$(ini_value "$CONFIG/Tavrel.ini" DefaultPaper)" == "$first" ]] || fail "the saved picture is not the user's own"
# That folder is Tavrel's own, so the first picture folder is the user's pictures folder (here,
# without user-dirs.dirs, the home folder), never Tavrel's data folder.
[[ "$(ini_value "$CONFIG/Tavrel.ini" Folder)" == "$HOME" ]] || fail "the picture folder is $(ini_value "$CONFIG/Tavrel.ini" Folder), not the home folder"

# The user sets another wallpaper with the setter; Tavrel installs a picture of its folder with
# "Next", then exits with "Restore on exit" (on by default).
hsetroot -center "$E2E_HOME/other.png" >/dev/null
import -window root "$E2E_HOME/other-shown.png"
solid "$PICS/yellow.jpg" yellow
sed -i "s|^Folder=.*|Folder=$PICS|" "$CONFIG/Tavrel.ini"
start_tavrel
wait_for 10 has_tray_icon || fail "the tray icon did not appear at the second start"
choose_tray_item Next
colours[yellow]="255 255 0"
expect_root "Next" yellow
exit_from_menu
same_screen "after the second Exit Tavrel" "$E2E_HOME/other-shown.png"
second="$DATA/Wallpapers/RootWallpaper-2.bmp"
[[ "$(ini_value "$CONFIG/Desktop.ini" Wallpaper)" == "$second" ]] || fail "the new picture did not replace the store's"
[[ "$(ini_value "$CONFIG/Tavrel.ini" DefaultPaper)" == "$second" ]] || fail "the new picture is not the user's own"
[[ -f "$first" ]] || fail "the first saved picture was removed"

# Started and ended again, Tavrel meets its own picture: nothing new is saved or changed.
start_tavrel
wait_for 10 has_tray_icon || fail "the tray icon did not appear at the third start"
exit_from_menu
same_screen "after the third Exit Tavrel" "$E2E_HOME/other-shown.png"
[[ ! -e "$DATA/Wallpapers/RootWallpaper-3.bmp" ]] || fail "Tavrel's own picture was saved as the user's"
[[ "$(ini_value "$CONFIG/Desktop.ini" Wallpaper)" == "$second" ]] || fail "the store changed at the third start"

# The user's own wallpaper named in the store as a PNG (centred) or a JPEG (stretched): "Exit
# Tavrel" shows it.
solid "$PICS/own.png" blue 300x400
solid "$PICS/own.jpg" red 160x90
for own in "$PICS/own.png:0" "$PICS/own.jpg:2"; do
  file=${own%:*}
  printf '[Desktop]\nWallpaper=%s\nTileWallpaper=0\nWallpaperStyle=%s\n' "$file" "${own#*:}" >"$CONFIG/Desktop.ini"
  start_tavrel
  wait_for 10 has_tray_icon || fail "the tray icon did not appear for $file"
  exit_from_menu
  [[ "$(ini_value "$CONFIG/Tavrel.ini" DefaultPaper)" == "$file" ]] || fail "$file is not the user's own"
  if [[ $file == *.png ]]; then
    expect_root "the user's own PNG centred" blue
    near "$(root_pixel 0 0)" "0 128 128" 2 || fail "the centred PNG is not on the background colour"
  else
    expect_root "the user's own JPEG stretched" red
    near "$(root_pixel 0 0)" "${colours[red]}" || fail "the JPEG is not stretched to the corners"
  fi
done
echo "PASS"
