#!/usr/bin/env bash
# sway (a real headless sway with swaybg, grim for the screen): Tavrel takes the wallpaper of
# sway's configuration as the user's own, shows its pictures through a swaybg of its own that
# replaces sway's, and at exit leaves one swaybg with the user's wallpaper, started with exactly
# the command line the user's had, which stays after Tavrel has gone. Without $SWAYSOCK this is
# how Tavrel works on wlroots compositors other than sway. Tavrel's windows and tray are on the Xvfb of with-xvfb.sh.
TAVREL=$1
source "$(dirname "$0")/lib.sh"

runtime=$E2E_HOME/runtime
mkdir -m 0700 "$runtime"
chmod 0755 "$E2E_HOME" "$PICS"
solid "$PICS/red.png" red 64x48
solid "$PICS/white.jpg" white
printf 'output * bg %s center #0000ff\n' "$PICS/red.png" >"$E2E_HOME/sway.config"
chmod 0644 "$PICS"/* "$E2E_HOME/sway.config"
as_user=()
# sway refuses to run as root.
if [[ $(id -u) -eq 0 ]]; then
  chown 65534:65534 "$runtime"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
"${as_user[@]}" env XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless WLR_RENDERER=pixman \
  WLR_LIBINPUT_NO_DEVICES=1 sway -c "$E2E_HOME/sway.config" >"$E2E_HOME/sway.log" 2>&1 &
sway_pid=$!
trap 'kill $(swaybgs "$runtime") "$sway_pid" 2>/dev/null || true; cleanup_e2e' EXIT
export XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=wayland-1 XDG_CURRENT_DESKTOP=sway QT_QPA_PLATFORM=xcb
wait_for 10 test -S "$runtime/wayland-1" || { cat "$E2E_HOME/sway.log" >&2; fail "sway did not start"; }

# sway_pixel <x> <y>: "r g b" of the sway screen.
sway_pixel() { grim -t ppm "$E2E_HOME/sway.ppm" && pixel "$E2E_HOME/sway.ppm" "$1" "$2"; }
sway_shows() { near "$(sway_pixel "$1" "$2")" "${colours[$3]}"; }
wait_for 10 sway_shows 640 360 red || fail "sway's own swaybg did not show the user's wallpaper"
sway_bg=$(swaybgs "$runtime")
command_line() { tr '\0' ' ' <"/proc/$(swaybgs "$runtime")/cmdline"; }
users=$(command_line)

# A start and exit without a change touches nothing: the user's swaybg runs on.
start_tavrel
wait_for 10 has_tray_icon || fail "the tray icon did not appear"
seeded() { [[ -f "$CONFIG/Desktop.ini" && "$(ini_value "$CONFIG/Desktop.ini" Wallpaper)" == "$PICS/red.png" ]]; }
wait_for 10 seeded || fail "the store was not seeded from sway's swaybg"
wait_for 10 test -f "$DATA/Desktop.snapshot" || fail "no snapshot was taken"
exit_from_menu
[[ $(swaybgs "$runtime") == "$sway_bg" ]] || fail "a start and exit replaced the user's swaybg: $(swaybgs "$runtime")"

start_tavrel
wait_for 10 has_tray_icon || fail "the tray icon did not appear"
choose_tray_item Next
wait_for 10 sway_shows 5 5 white || fail "Tavrel's picture did not show on sway"
one_new_swaybg() { [[ $(swaybgs "$runtime" | wc -l) -eq 1 && "$(swaybgs "$runtime")" != "$sway_bg" ]]; }
wait_for 5 one_new_swaybg || fail "not exactly one swaybg, Tavrel's: $(swaybgs "$runtime")"

exit_from_menu
wait_for 10 sway_shows 640 360 red || fail "exit did not give back the user's wallpaper"
sway_shows 5 5 blue || fail "the user's wallpaper is not centred on sway's colour"
[[ $(swaybgs "$runtime" | wc -l) -eq 1 ]] || fail "after exit not exactly one swaybg: $(swaybgs "$runtime")"
[[ $(command_line) == "$users" ]] || fail "the user's swaybg came back as '$(command_line)', not '$users'"
sleep 1
sway_shows 640 360 red || fail "the wallpaper did not stay after Tavrel exited"

# SIGTERM gives the user's swaybg back too.
start_tavrel
wait_for 10 has_tray_icon || fail "the tray icon did not appear"
choose_tray_item Next
wait_for 10 sway_shows 5 5 white || fail "Tavrel's picture did not show on sway"
stop_tavrel TERM
wait_for 10 sway_shows 640 360 red || fail "SIGTERM did not give back the user's wallpaper"
[[ $(swaybgs "$runtime" | wc -l) -eq 1 && $(command_line) == "$users" ]] ||
  fail "after SIGTERM the swaybg is '$(command_line)', not '$users'"
echo "PASS"
