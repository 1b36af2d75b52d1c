#!/usr/bin/env bash
# XFCE with its real programs (xfconfd on a private session bus, xfdesktop with openbox): Tavrel
# takes the user's wallpaper from xfconf, shows its own pictures through xfdesktop, and at exit
# gives back the wallpaper the user chose last in XFCE's settings, in its placement.
TAVREL=$1
source "$(dirname "$0")/lib.sh"

dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$E2E_HOME/bus" 4>"$E2E_HOME/bus.pid"
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$E2E_HOME/bus")
bus_pid=$(head -n1 "$E2E_HOME/bus.pid")
openbox >/dev/null 2>&1 &
wm_pid=$!
desktop_pid=""
# xfdesktop and xfconfd (which the bus started) write their settings into the home as they end:
# it is removed once both have ended.
end_xfce() {
  local xfconfd
  xfconfd=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.xfce.Xfconf 2>/dev/null | awk '/uint32/ {print $2}')
  kill $desktop_pid $wm_pid 2>/dev/null || true
  wait $desktop_pid $wm_pid 2>/dev/null || true
  if [[ -n "$xfconfd" ]] && kill "$xfconfd" 2>/dev/null; then
    # Not a child of ours: gone, or a zombie that its bus has yet to reap.
    wait_for 10 bash -c "[[ ! -e /proc/$xfconfd ]] || grep -q ') Z' /proc/$xfconfd/stat" ||
      echo "xfconfd did not end" >&2
  fi
  kill "$bus_pid" 2>/dev/null || true
  cleanup_e2e
}
trap end_xfce EXIT
export XDG_CURRENT_DESKTOP=XFCE
wait_for 10 bash -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || fail "openbox did not start"

xq() { xfconf-query -c xfce4-desktop "$@"; }
key=/backdrop/screen0/monitorscreen/workspace0
# screen_shows <x> <y> <colour name>: xfdesktop has drawn that colour there.
screen_shows() { near "$(root_pixel "$1" "$2")" "${colours[$3]}"; }
screen_lacks() { ! screen_shows "$@"; }

solid "$PICS/red.png" red 64x48
solid "$PICS/blue.png" blue 64x48
solid "$PICS/white.jpg" white
xq -p /desktop-icons/style -n -t int -s 0
xq -p $key/last-image -n -t string -s "$PICS/red.png"
xq -p $key/image-style -n -t int -s 2
xfdesktop --sm-client-disable >/dev/null 2>&1 &
desktop_pid=$!
wait_for 10 screen_shows 5 5 red || fail "xfdesktop did not show the user's wallpaper"

start_tavrel
wait_for 10 has_tray_icon || fail "the tray icon did not appear"
exit_from_menu
[[ "$(ini_value "$CONFIG/Desktop.ini" Wallpaper)" == "$PICS/red.png" ]] || fail "the store was not seeded from xfconf"
[[ "$(ini_value "$CONFIG/Desktop.ini" TileWallpaper)" == 1 ]] || fail "the store did not take the tiling"

# Changed in XFCE's settings while Tavrel is not running: another picture, then centred, one click
# after the other. (Both at once can crash xfdesktop 4.18 in its own picture loader.)
xq -p $key/last-image -s "$PICS/blue.png"
wait_for 10 screen_shows 5 5 blue || fail "xfdesktop did not show the new wallpaper"
xq -p $key/image-style -s 1
wait_for 10 screen_lacks 5 5 blue || fail "xfdesktop did not centre the new wallpaper"
wait_for 10 screen_shows 512 384 blue || fail "xfdesktop did not show the new wallpaper centred"

start_tavrel
wait_for 10 has_tray_icon || fail "the tray icon did not appear at the second start"
choose_tray_item Next
wait_for 10 bash -c "xfconf-query -c xfce4-desktop -p $key/last-image | grep -q Wallpaper-" ||
  fail "Next did not reach xfconf: $(xq -p $key/last-image)"
wait_for 10 screen_shows 5 5 white || fail "xfdesktop did not show Tavrel's picture"
exit_from_menu
[[ "$(xq -p $key/last-image)" == "$PICS/blue.png" ]] || fail "exit gave back $(xq -p $key/last-image), not the wallpaper chosen in XFCE"
[[ "$(xq -p $key/image-style)" == 1 ]] || fail "exit gave back the image style $(xq -p $key/image-style)"
wait_for 10 screen_shows 512 384 blue || fail "the screen does not show the user's wallpaper again"
screen_shows 5 5 blue && fail "the user's wallpaper is not centred"
[[ "$(ini_value "$CONFIG/Tavrel.ini" DefaultPaper)" == "$PICS/blue.png" ]] || fail "the wallpaper chosen in XFCE is not the user's own"
echo "PASS"
