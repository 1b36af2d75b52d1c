#!/usr/bin/env bash
# "All Picture Types" and "Include Subfolders" on the real binary, over a folder of real pictures
# of every kind made with ImageMagick, a subfolder, a hidden folder and a loop. With the options
# off only the .bmp and .jpg files of the folder itself show, as before; both turned on in the
# folder box's menu, "Next" installs every picture of the tree in the order of their paths, and
# the options are saved at exit. Then damaged and hostile files of each kind (cut short, of
# another kind than their name, bomb headers, an SVG that draws for ever) under a 1-second
# timer: they are passed over in silence, Tavrel neither hangs nor grows, and the good picture
# among them shows.
TAVREL=$1
source "$(dirname "$0")/lib.sh"
colours+=([yellow]="255 255 0" [cyan]="0 255 255" [magenta]="255 0 255" [orange]="255 128 0"
  [purple]="128 0 255" [grey]="128 128 128" [black]="0 0 0" [pink]="255 128 192")

dir=$PICS/kinds
mkdir -p "$dir/sub" "$dir/.hidden"
# One colour a kind, 200 x 150 (tiled on the 1024 x 768 screen); ".jpe" and ".jfif" are JPEG
# files that ImageMagick names only when told.
make() {
  local rgb=(${colours[$2]})
  convert -size 200x150 "xc:rgb(${rgb[0]},${rgb[1]},${rgb[2]})" -quality 95 "$1"
}
make "BMP3:$dir/a.bmp" red
make "$dir/b.jpg" green
make "$dir/c.jpeg" blue
make "JPG:$dir/d.JPE" white
make "JPG:$dir/e.jfif" yellow
make "$dir/f.png" cyan
convert -size 200x150 'xc:rgb(255,0,255)' -define webp:lossless=true "$dir/g.webp"
make "$dir/h.gif" orange
make "$dir/i.tif" purple
make "$dir/j.TIFF" grey
# A 4:3 SVG is drawn to the screen's size.
printf '<svg xmlns="http://www.w3.org/2000/svg" width="40" height="30"><rect width="40" height="30" fill="black"/></svg>' >"$dir/k.svg"
make "$dir/sub/l.png" pink
make "$dir/.hidden/m.jpg" red
ln -s .. "$dir/sub/loop"

mkdir -p "$CONFIG"
printf '[Prefs]\nFolder=%s\nRandomize=0\n' "$dir" >"$CONFIG/Tavrel.ini"
start_tavrel
wait_for 10 has_tray_icon || fail "the tray icon did not appear"
# Start-up previewed position 1 (b.jpg); "Next" goes on with a.bmp.
for want in red green red; do
  choose_tray_item Next
  expect_root "options off: Next" "$want"
done

# Both options, in the folder box's menu on the Settings page (after "Open Folder", "Explore
# Folder", "Browse..." and a separator). Each lists the folder again, previewing position 0.
choose_tray_item Properties
wait_for 5 main_window >/dev/null || fail "Properties... did not show the main window"
MAIN=$(main_window)
xdotool windowfocus --sync "$MAIN" key ctrl+Tab sleep 0.3
eval "$(xdotool getwindowgeometry --shell "$MAIN")"
import -window "$MAIN" "$E2E_HOME/window.png"
box=$(convert "$E2E_HOME/window.png" -fill black +opaque white -define connected-components:verbose=true \
  -connected-components 4 null: | awk '/srgb\(255,255,255\)/ {print $4, $2}' | sort -rn | head -n1)
[[ $box =~ ([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || fail "no folder box found ($box)"
BOX_X=$((X + BASH_REMATCH[3] + BASH_REMATCH[1] / 2)) BOX_Y=$((Y + BASH_REMATCH[4] + BASH_REMATCH[2] / 2))
folder_menu() {
  xdotool mousemove "$BOX_X" "$BOX_Y" sleep 0.1 click 3 sleep 0.2
  wait_for 5 popup_menu >/dev/null || fail "the folder box's menu did not open"
  xdotool key --delay 50 $(printf 'Down %.0s' $(seq "$1")) Return
  sleep 0.5
}
folder_menu 4
folder_menu 5
# expect_corner <what> <colour name>: as expect_root, at a point the main window does not cover.
expect_corner() {
  local got="" end=$((SECONDS + 5))
  while ((SECONDS < end)); do
    got=$(root_pixel 100 100)
    near "$got" "${colours[$2]}" && return 0
    sleep 0.2
  done
  fail "$1: the root window shows ($got), not $2"
}
# With the main window open, the tray's "Next" installs from position 1 of the list: b.jpg,
# c.jpeg, d.JPE, e.jfif, f.png, g.webp, h.gif, i.tif, j.TIFF, k.svg, sub/l.png, then a.bmp again.
for want in green blue white yellow cyan magenta orange purple grey black pink red green; do
  choose_tray_item Next
  expect_corner "options on: Next" "$want"
done
exit_from_menu
[[ "$(ini_value "$CONFIG/Tavrel.ini" AllTypes)" == 1 ]] || fail "AllTypes was not saved"
[[ "$(ini_value "$CONFIG/Tavrel.ini" Subfolders)" == 1 ]] || fail "Subfolders was not saved"
[[ $(grep -n '^AllTypes=' "$CONFIG/Tavrel.ini" | cut -d: -f1) -gt $(grep -n '^Folder0=' "$CONFIG/Tavrel.ini" | cut -d: -f1) ]] ||
  fail "AllTypes is not written after the history"

# Damaged and hostile files of each kind beside one good picture, under a 1-second timer.
bad=$PICS/hostile
mkdir -p "$bad/zz last"
make "$bad/zz last/good.png" cyan
for f in "$dir"/*.{png,webp,gif,tif,TIFF,jpeg,JPE,jfif,svg}; do
  head -c $(($(stat -c %s "$f") / 2)) "$f" >"$bad/cut $(basename "$f")"
done
for ext in png webp gif tif jpeg svg; do echo "not a picture" >"$bad/text.$ext"; done
cp "$dir/b.jpg" "$bad/jpeg named.png"
cp "$dir/f.png" "$bad/png named.svg"
cp "$dir/a.bmp" "$bad/bmp named.gif"
# Headers that claim far more than 1 GiB of bitmap, with a few bytes of data.
perl -MCompress::Zlib -e '
  sub chunk { my ($t, $d) = @_; pack("N", length $d) . $t . $d . pack("N", crc32($t . $d)) }
  print "\x89PNG\r\n\x1a\n", chunk("IHDR", pack("NNCCCCC", 100000, 100000, 8, 6, 0, 0, 0)),
    chunk("IDAT", "\x78\x9c\x63\x60\x00\x00\x00\x02\x00\x01")' >"$bad/bomb.png"
printf 'GIF89a\xff\xff\xff\xff\x80\x00\x00\x00\x00\x00\xff\xff\xff,\x00\x00\x00\x00\xff\xff\xff\xff\x00\x02\x02\x44\x01\x00;' >"$bad/bomb.gif"
perl -e 'print "II*\0", pack("V", 8), pack("v", 6),
  pack("vvVV", 256, 4, 1, 100000), pack("vvVV", 257, 4, 1, 100000), pack("vvVV", 258, 3, 1, 8),
  pack("vvVV", 262, 3, 1, 1), pack("vvVV", 273, 4, 1, 100), pack("vvVV", 279, 4, 1, 16),
  pack("V", 0), "\0" x 64' >"$bad/bomb.tif"
# A lossless WebP of 16383 x 16384 (about the most a plain WebP holds) cut after its header, and an
# extended one whose canvas claims 100000 x 100000.
printf 'RIFF\x1a\x00\x00\x00WEBPVP8L\x0d\x00\x00\x00\x2f\xfe\xff\xff\x0f\x00\x00\x00\x00\x00\x00\x00\x00' >"$bad/big.webp"
printf 'RIFF\x24\x00\x00\x00WEBPVP8X\x0a\x00\x00\x00\x10\x00\x00\x00\x9f\x86\x01\x9f\x86\x01VP8L\x05\x00\x00\x00\x2f\x00\x00\x00\x00\x00' >"$bad/bomb.webp"
{
  printf '<svg xmlns="http://www.w3.org/2000/svg" width="400" height="300">'
  for i in $(seq 3000); do
    printf '<circle cx="%d" cy="%d" r="150" fill="none" stroke="blue" stroke-dasharray="0.5"/>' $((i % 400)) $((i % 300))
  done
  printf '</svg>'
} >"$bad/forever.svg"
count=$(find "$bad" -type f | wc -l)
printf '[Prefs]\nFolder=%s\nRandomize=0\nAllTypes=1\nSubfolders=1\nAutoTimer=1\nHours=0\nMinutes=0\nSeconds=1\n' "$bad" >"$CONFIG/Tavrel.ini"
start_tavrel
wait_for 10 has_tray_icon || fail "hostile: the tray icon did not appear"
# One pass through every file takes a second each, two and a bit for the SVG.
# The good picture, "zz last/good.png", comes last: once it shows, every other file has been
# passed over.
seen=""
end=$((SECONDS + count + 10))
while ((SECONDS < end)) && [[ -z $seen ]]; do
  kill -0 "$TAVREL_PID" || fail "hostile: Tavrel ended"
  main_window >/dev/null && fail "hostile: a window showed"
  [[ $(root_colour) == cyan ]] && seen=yes
  sleep 0.5
done
[[ -n $seen ]] || fail "hostile: the good picture never showed"
click_window "$(tray_icon)" 1
wait_for 5 popup_menu >/dev/null || fail "hostile: the tray menu did not open (Tavrel hangs?)"
xdotool key Escape
peak=$(awk '/^VmHWM/ {print $2}' "/proc/$TAVREL_PID/status")
((peak < 500 * 1024)) || fail "hostile: Tavrel grew to $((peak / 1024)) MB"
stop_tavrel TERM
grep -qiE 'AddressSanitizer|runtime error' "$E2E_HOME/tavrel.log" && fail "hostile: a sanitizer report"
echo "PASS ($count hostile files, peak $((peak / 1024)) MB)"
