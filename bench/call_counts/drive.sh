#!/usr/bin/env bash
# drive.sh <tavrel built with -pg> <uftrace data dir> <source tree with tests/e2e/lib.sh>
# Records the three user actions under uftrace: a tray "Next" (switching button with "Click icon
# for next"), typing "~/b" into the folder box, "Exit Tavrel" with "Restore on exit".
set -euo pipefail
BIN=$1 DATA_OUT=$2 SRC=$3
TAVREL=$BIN
source "$SRC/tests/e2e/lib.sh"
mkdir -p "$HOME/a" "$HOME/b" "$CONFIG"
for c in red green blue; do convert -size 640x400 "xc:$c" -quality 95 "$HOME/a/$c.jpg"; convert -size 640x400 "xc:$c" -quality 95 "$HOME/b/$c.jpg"; done
convert -size 64x48 xc:'#3366cc' "BMP3:$PICS/own.bmp"
printf '[Desktop]\nWallpaper=%s\nTileWallpaper=0\nWallpaperStyle=0\n' "$PICS/own.bmp" >"$CONFIG/Desktop.ini"
printf '[Prefs]\nFolder=%s\nLeftClickNext=1\nExitRestore=1\nRandomize=0\nDefaultPaper=%s\nDefaultBMP=%s\nDefaultCaption=own.bmp (Default)\nDefaultTile=0\nDefaultStretch=0\n' \
  "$HOME/a" "$PICS/own.bmp" "$PICS/own.bmp" >"$CONFIG/Tavrel.ini"
rm -rf "$DATA_OUT"
uftrace record --no-libcall -d "$DATA_OUT" "$BIN" >"$E2E_HOME/tavrel.log" 2>&1 &
TAVREL_PID=$!
wait_for 20 tray_icon >/dev/null || fail "no tray icon"
sleep 1
tray_click 3          # the switching button with "Click icon for next": Next
sleep 1.5
choose_tray_item Properties
wait_for 5 main_window >/dev/null || fail "no main window"
MAIN=$(main_window)
xdotool windowfocus --sync "$MAIN" key ctrl+Tab sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$MAIN")"
import -window "$MAIN" "$E2E_HOME/window.png"
box=$(convert "$E2E_HOME/window.png" -fill black +opaque white -define connected-components:verbose=true \
  -connected-components 4 null: | awk '/srgb\(255,255,255\)/ {print $4, $2}' | sort -rn | head -n1)
[[ $box =~ ([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || fail "no folder box found ($box)"
xdotool mousemove $((X + BASH_REMATCH[3] + BASH_REMATCH[1] / 2)) $((Y + BASH_REMATCH[4] + BASH_REMATCH[2] / 2)) sleep 0.1 click 1 sleep 0.2
xdotool key ctrl+a type --delay 100 "~/b"
sleep 1.5
choose_tray_item Exit
wait_exit
# The typed folder was taken: the exit saved it.
grep -qx "Folder=$HOME/b" "$CONFIG/Tavrel.ini" || fail "the typed folder was not taken"
