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

# The user's whole desktop as XFCE's settings make it: a picture of its own on each of the first
# three workspaces, zoomed (image-style 5, XFCE's default; the third's left unset), the fourth
# never set. Tavrel's pictures then show on every workspace; each way of giving the user's
# wallpaper back leaves every key of the channel and every pixel of the screen as they were.
solid "$PICS/green.png" green 64x48
# Wider than the screen, red on its left third: zoomed it shows otherwise than stretched or scaled.
convert -size 96x32 xc:blue -fill red -draw 'rectangle 0,0 31,31' "$PICS/mine.png"
xq -p /backdrop/single-workspace-mode -n -t bool -s false
for w in 0 1 2 3; do
  for p in last-image image-style; do
    xq -p /backdrop/screen0/monitorscreen/workspace$w/$p -r 2>/dev/null || true
  done
done
xq -p $key/last-image -n -t string -s "$PICS/mine.png"
wait_for 10 screen_shows 512 384 blue || fail "xfdesktop did not show workspace 0's picture"
xq -p $key/image-style -n -t int -s 5
xq -p /backdrop/screen0/monitorscreen/workspace1/last-image -n -t string -s "$PICS/blue.png"
xq -p /backdrop/screen0/monitorscreen/workspace1/image-style -n -t int -s 5
xq -p /backdrop/screen0/monitorscreen/workspace2/last-image -n -t string -s "$PICS/green.png"
# Zoomed, the picture fills the screen's height: red in the top-left corner, blue to the right.
wait_for 10 screen_shows 5 5 red || fail "xfdesktop did not zoom the user's picture"
screen_shows 300 5 blue || fail "the user's picture is not zoomed"
xq -lv >"$E2E_HOME/state.before"
import -window root "$E2E_HOME/before.png"
grep -E "workspace3/(last-image|image-style)" "$E2E_HOME/state.before" && fail "workspace 3 has a picture before Tavrel"

# everything_back <what>: the channel and the screen as the user had them.
everything_back() {
  wait_for 10 same_screen "$E2E_HOME/before.png" || fail "$1: the screen differs ($(compare -metric AE "$E2E_HOME/before.png" "$E2E_HOME/now.png" null: 2>&1) pixels)"
  xq -lv >"$E2E_HOME/state.after"
  diff "$E2E_HOME/state.before" "$E2E_HOME/state.after" >&2 || fail "$1: xfconf differs"
}
# next_everywhere: "Next", and Tavrel's picture on every workspace.
next_everywhere() {
  choose_tray_item Next
  wait_for 10 bash -c "xfconf-query -c xfce4-desktop -p $key/last-image | grep -q Wallpaper-" ||
    fail "Next did not reach xfconf: $(xq -p $key/last-image)"
  local shown
  shown=$(xq -p $key/last-image)
  for w in 1 2 3; do
    [[ "$(xq -p /backdrop/screen0/monitorscreen/workspace$w/last-image)" == "$shown" ]] ||
      fail "workspace $w does not show Tavrel's picture"
  done
  wait_for 10 screen_shows 5 5 white || fail "xfdesktop did not show Tavrel's picture"
}

# A start and exit changes no property at all.
xq -m >"$E2E_HOME/watch" 2>&1 &
watch_pid=$!
sleep 0.5
start_tavrel
wait_for 10 has_tray_icon || fail "the tray icon did not appear (start and exit)"
exit_from_menu
everything_back "a start and exit"
sleep 0.5
kill $watch_pid
wait $watch_pid 2>/dev/null || true
grep -q "^set\|^reset" "$E2E_HOME/watch" && fail "a start and exit changed properties: $(cat "$E2E_HOME/watch")"
[[ "$(ini_value "$CONFIG/Tavrel.ini" DefaultPaper)" == "$PICS/mine.png" ]] || fail "workspace 0's picture is not the user's own"

start_tavrel
wait_for 10 has_tray_icon || fail "the tray icon did not appear (Next and exit)"
next_everywhere
exit_from_menu
everything_back "Next and exit"

start_tavrel
wait_for 10 has_tray_icon || fail "the tray icon did not appear (Restore Default)"
next_everywhere
choose_tray_item Restore
# Tavrel's icon is in the tray meanwhile: the keys now, the pixels once it has gone.
wait_for 10 screen_shows 5 5 red || fail "Restore Default did not show the user's picture zoomed"
xq -lv | diff "$E2E_HOME/state.before" - >&2 || fail "Restore Default: xfconf differs"
exit_from_menu
everything_back "Restore Default and exit"

start_tavrel
wait_for 10 has_tray_icon || fail "the tray icon did not appear (SIGTERM)"
next_everywhere
stop_tavrel TERM
everything_back "SIGTERM"
echo "PASS"
