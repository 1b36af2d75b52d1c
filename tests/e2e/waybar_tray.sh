#!/usr/bin/env bash
# waybar's tray on a headless sway, clicked through a virtual pointer (sway has no input devices
# of its own), with Tavrel's windows and wallpaper on the Xvfb of with-xvfb.sh and one private
# session bus for all. waybar comes after Tavrel and is restarted: its tray shows Tavrel's icon
# each time. Its right button shows Tavrel's menu (waybar's own, from the D-Bus menu), whose
# first entry "Next" installs the next picture and whose last, "Exit Tavrel", ends Tavrel; its
# left button is the switching click.
TAVREL=$1 VIRTUAL_POINTER=$2
source "$(dirname "$0")/lib.sh"

WIDTH=1024 HEIGHT=600
runtime=$E2E_HOME/runtime
mkdir -m 0700 "$runtime" "$E2E_HOME/wayhome"
chmod 0755 "$E2E_HOME"
as_user=()
# sway refuses to run as root; waybar and the pointer then run as its user too.
if [[ $(id -u) -eq 0 ]]; then
  chown 65534:65534 "$runtime" "$E2E_HOME/wayhome"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  VIRTUAL_POINTER=$(reachable "$VIRTUAL_POINTER")
fi
# The environment of sway's clients, as a command prefix: run in the background, $! is the pid
# of the program itself (setpriv and env exec it), so that killing it ends it.
wayland=("${as_user[@]}" env HOME="$E2E_HOME/wayhome" XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=wayland-1
  GDK_BACKEND=wayland)

# A session bus that sway's user may use too.
cat >"$E2E_HOME/bus.conf" <<'EOF'
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
dbus-daemon --config-file="$E2E_HOME/bus.conf" --fork --print-address=3 --print-pid=4 \
  3>"$E2E_HOME/bus-address" 4>"$E2E_HOME/bus-pid"
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$E2E_HOME/bus-address")
export DBUS_SESSION_BUS_ADDRESS
BUS_PID=$(head -n1 "$E2E_HOME/bus-pid")

printf 'xwayland disable\noutput * resolution %sx%s bg #203040 solid_color\n' "$WIDTH" "$HEIGHT" >"$E2E_HOME/sway.config"
printf '{"position": "top", "height": 30, "modules-right": ["tray"], "tray": {"icon-size": 24}}\n' >"$E2E_HOME/waybar.json"
printf 'window#waybar { background: #333333; }\n' >"$E2E_HOME/waybar.css"
chmod 0644 "$E2E_HOME"/sway.config "$E2E_HOME"/waybar.*

SWAY_PID="" WAYBAR_PID="" POINTER_PID="" HOLDER_PID=""
trap 'kill $HOLDER_PID $POINTER_PID $WAYBAR_PID $SWAY_PID $BUS_PID 2>/dev/null || true; cleanup_e2e' EXIT

walk_folder_and_own_wallpaper
start_tavrel
sleep 1

"${wayland[@]}" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
  sway -c "$E2E_HOME/sway.config" >"$E2E_HOME/sway.log" 2>&1 &
SWAY_PID=$!
wait_for 10 test -S "$runtime/wayland-1" || { cat "$E2E_HOME/sway.log" >&2; fail "sway did not start"; }

start_waybar() {
  "${wayland[@]}" waybar -c "$E2E_HOME/waybar.json" -s "$E2E_HOME/waybar.css" >"$E2E_HOME/waybar.log" 2>&1 &
  WAYBAR_PID=$!
}

# The virtual pointer reads its commands from a pipe that stays open.
mkfifo -m 0666 "$E2E_HOME/pointer"
"${wayland[@]}" "$VIRTUAL_POINTER" "$WIDTH" "$HEIGHT" <"$E2E_HOME/pointer" >"$E2E_HOME/pointer.log" 2>&1 &
POINTER_PID=$!
sleep 100000 >"$E2E_HOME/pointer" &
HOLDER_PID=$!
pointer() { echo "$*" >"$E2E_HOME/pointer"; sleep 0.3; }
click_at() {
  local -A number=([left]=1 [middle]=2 [right]=3)
  pointer move "$1" "$2"
  pointer click "${number[$3]}"
}

shot() { "${wayland[@]}" grim - >"$E2E_HOME/sway.png"; }
# box <fx condition> [crop]: the bounding box "w h x y" of the pixels that meet the condition.
box() {
  local b
  b=$(convert "$E2E_HOME/sway.png" ${2:+-crop "$2" +repage} -fx "$1 ? 1 : 0" -format '%@' info:)
  [[ $b =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] && ((BASH_REMATCH[1] > 1)) || return 1
  echo "${BASH_REMATCH[@]:1}"
}
# The icon: the red roller in the bar.
ICON=()
icon_in_bar() { shot && ICON=($(box 'r>0.6&&g<0.3&&b<0.3' "${WIDTH}x30+0+0")); }
# The menu: the light box on the dark screen, above the pointer (the pointer, white too, is moved
# to the bottom left corner first, or is smaller).
MENU=()
menu_shown() {
  shot && MENU=($(box 'r>0.9&&g>0.9&&b>0.9' "${WIDTH}x$((HEIGHT - 20))+0+0")) && ((MENU[1] > 50))
}
open_menu() {
  click_at "$1" "$2" right
  pointer move 2 $((HEIGHT - 2))
  wait_for 5 menu_shown
}
menu_gone() { ! menu_shown; }

# What the left button installs and what "Next" brings, round by round (the folder walks a, b).
previewed=(- green red) next=(- red green)
for round in 1 2; do
  start_waybar
  wait_for 15 icon_in_bar || fail "round $round: no icon in waybar's tray: $(cat "$E2E_HOME/waybar.log")"
  x=$((ICON[2] + ICON[0] / 2)) y=$((ICON[3] + ICON[1] / 2))

  # The left button switches: the preview comes (first b.bmp, which start-up previewed), then
  # the own wallpaper back.
  click_at "$x" "$y" left
  expect_root "round $round: waybar's left button with the own wallpaper shown" "${previewed[round]}"
  click_at "$x" "$y" left
  expect_root "round $round: waybar's left button with Tavrel's wallpaper shown" white

  # The right button shows the menu; its first entry is "Next".
  open_menu "$x" "$y" || fail "round $round: waybar showed no menu"
  ((MENU[1] > 150)) || fail "round $round: the menu is ${MENU[1]} pixels high, too low for 7 entries"
  click_at $((MENU[2] + MENU[0] / 2)) $((MENU[3] + 17)) left
  expect_root "round $round: Next from waybar's menu" "${next[round]}"
  wait_for 5 menu_gone || fail "the menu stayed after its entry was chosen"
  click_at "$x" "$y" left
  expect_root "round $round: waybar's left button after Next" white

  kill "$WAYBAR_PID"
  wait "$WAYBAR_PID" 2>/dev/null || true
  WAYBAR_PID=""
  kill -0 "$TAVREL_PID" || fail "Tavrel ended with waybar"
done

# "Exit Tavrel", the menu's last entry, from a third waybar.
start_waybar
wait_for 15 icon_in_bar || fail "no icon in the third waybar's tray"
open_menu $((ICON[2] + ICON[0] / 2)) $((ICON[3] + ICON[1] / 2)) || fail "the third waybar showed no menu"
click_at $((MENU[2] + MENU[0] / 2)) $((MENU[3] + MENU[1] - 17)) left
wait_exit
echo "PASS"
