#!/usr/bin/env bash
# sway with two outputs (a real headless sway, grim for the screen): Tavrel changes the wallpaper
# through sway's IPC, so sway's own swaybg draws Tavrel's pictures, and gives the user's back
# whole. After (a) a start and exit, (b) "Next" and exit, (c) "Restore Default", (d) SIGTERM, the
# command line of sway's swaybg (each output's bg as sway has it) and both outputs' pixels are
# what they were before; (a) touches nothing, not even sway's swaybg process.
TAVREL=$1
source "$(dirname "$0")/lib.sh"

# sway refuses to run as root; Tavrel and sway are then one user, as in a session.
as_ordinary_user
runtime=$E2E_HOME/runtime
mkdir -m 0700 "$runtime" "$E2E_HOME/other"
chmod 0755 "$E2E_HOME/other"
solid "$PICS/mine.png" red 64x48
# Tavrel's own folder, of white pictures.
mkdir -p "$E2E_HOME/tavrels" "$CONFIG"
solid "$E2E_HOME/tavrels/white.jpg" white 64x48
solid "$E2E_HOME/tavrels/white2.jpg" white 64x48
printf '[Prefs]\nFolder=%s\nRandomize=0\n' "$E2E_HOME/tavrels" >"$CONFIG/Tavrel.ini"
solid "$E2E_HOME/other/second one.png" "#00ff00" 64x48
cat >"$E2E_HOME/sway.config" <<EOF
output * bg $PICS/mine.png fill
output HEADLESS-2 bg "$E2E_HOME/other/second one.png" center #0000ff
EOF
chmod -R a+rX "$PICS" "$E2E_HOME/other" "$E2E_HOME/tavrels" "$E2E_HOME/sway.config"
[[ ${#as_user[@]} -gt 0 ]] && chown -R 65534:65534 "$runtime" "$HOME"
"${as_user[@]}" env XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless WLR_RENDERER=pixman \
  WLR_LIBINPUT_NO_DEVICES=1 WLR_HEADLESS_OUTPUTS=2 sway -c "$E2E_HOME/sway.config" >"$E2E_HOME/sway.log" 2>&1 &
sway_pid=$!
trap 'kill "$sway_pid" 2>/dev/null || true; cleanup_e2e' EXIT
export XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=wayland-1 XDG_CURRENT_DESKTOP=sway QT_QPA_PLATFORM=xcb
wait_for 10 test -S "$runtime/wayland-1" || { cat "$E2E_HOME/sway.log" >&2; fail "sway did not start"; }
wait_for 10 compgen -G "$runtime/sway-ipc.*.sock" >/dev/null || fail "sway has no IPC socket"
SWAYSOCK=$(compgen -G "$runtime/sway-ipc.*.sock")
export SWAYSOCK

# The whole state: sway's swaybg command line, and the screen.
state() { local pid; for pid in $(swaybgs "$runtime"); do tr '\0' ' ' <"/proc/$pid/cmdline"; echo; done; }
shot() { grim -t ppm "$E2E_HOME/$1.ppm"; }
sway_shows() { grim -t ppm "$E2E_HOME/now.ppm" && near "$(pixel "$E2E_HOME/now.ppm" "$1" "$2")" "${colours[$3]}"; }
same_screen() { shot now && [[ $(compare -metric AE "$E2E_HOME/before.ppm" "$E2E_HOME/now.ppm" null: 2>&1) == 0 ]]; }
users_back() { [[ "$(state)" == "$before" ]] && same_screen; }
expect_users() {
  wait_for 10 users_back || fail "$1: sway's state is '$(state)', not '$before'; screen differs by $(compare -metric AE "$E2E_HOME/before.ppm" "$E2E_HOME/now.ppm" null: 2>&1) pixels"
}

wait_for 10 sway_shows 640 360 red && wait_for 10 sway_shows 1920 360 green || fail "sway did not show the user's wallpaper"
before=$(state)
[[ $before == *"-o * -i $PICS/mine.png -m fill"* && $before == *"-o HEADLESS-2 -i $E2E_HOME/other/second one.png -m center -c #0000ff"* ]] ||
  fail "sway's swaybg is '$before'"
sway_bg=$(swaybgs "$runtime")
shot before

run() { "${as_user[@]}" env HOME="$HOME" "$TAVREL" >"$E2E_HOME/tavrel.log" 2>&1 & TAVREL_PID=$!; }
started() { wait_for 10 has_tray_icon || fail "$1: the tray icon did not appear"; }
tavrels_shown() {
  wait_for 10 sway_shows 640 360 white && sway_shows 1920 360 white || fail "$1: Tavrel's picture is not on both outputs: $(state)"
  [[ $(swaybgs "$runtime" | wc -l) -eq 1 ]] || fail "$1: not one swaybg: $(state)"
  # sway started it, over a socket of its own.
  tr '\0' '\n' <"/proc/$(swaybgs "$runtime")/environ" | grep -q '^WAYLAND_SOCKET=' || fail "$1: the swaybg is not sway's"
}

# (a) A start and exit without a change touches nothing.
run
started a
wait_for 10 test -f "$DATA/Desktop.snapshot" || fail "a: no snapshot was taken"
exit_from_menu
expect_users a
[[ $(swaybgs "$runtime") == "$sway_bg" ]] || fail "a: sway's swaybg was restarted"

# (b) "Next" and exit.
run
started b
choose_tray_item Next
tavrels_shown b
exit_from_menu
expect_users b

# (c) "Restore Default" from the tray menu, then exit.
run
started c
choose_tray_item Next
tavrels_shown c
tray_click 1
wait_for 5 popup_menu >/dev/null || fail "c: the tray menu did not open"
xdotool key --delay 50 Down Down Down Down Return
expect_users c
exit_from_menu
expect_users "c, after exit"

# (d) SIGTERM.
run
started d
choose_tray_item Next
tavrels_shown d
stop_tavrel TERM
expect_users d
echo "PASS"
