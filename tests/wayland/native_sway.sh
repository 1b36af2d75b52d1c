#!/usr/bin/env bash
# Tavrel as a native Wayland client on a headless sway without a tray and without any X server:
# with DISPLAY unset it takes Qt's Wayland platform by itself, its main window shows once the
# tray wait is over, as a floating window (not tiled, not full screen), and a menu opens at the
# pointer as a popup of that window, not as a window of its own.
# Usage: native_sway.sh <tavrel> <virtual_pointer>
TAVREL=$1
POINTER=$2
unset DISPLAY QT_QPA_PLATFORM XDG_SESSION_TYPE
source "$(dirname "$0")/../e2e/lib.sh"
as_ordinary_user
POINTER=$(reachable "$POINTER")

runtime=$E2E_HOME/runtime
mkdir -m 0700 "$runtime"
printf 'output * bg #336699 solid_color\n' >"$E2E_HOME/sway.config"
chmod 0644 "$E2E_HOME/sway.config"
[[ ${#as_user[@]} -eq 0 ]] || chown -R 65534:65534 "$runtime" "$HOME"
session=(env XDG_RUNTIME_DIR="$runtime" HOME="$HOME" PATH="$PATH")
"${as_user[@]}" "${session[@]}" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
  sway -c "$E2E_HOME/sway.config" >"$E2E_HOME/sway.log" 2>&1 &
sway_pid=$!
pointer_pid=""
trap '[[ -n "$pointer_pid" ]] && kill "$pointer_pid" 2>/dev/null; kill "$sway_pid" 2>/dev/null || true; cleanup_e2e' EXIT
wait_for 10 test -S "$runtime/wayland-1" || { cat "$E2E_HOME/sway.log" >&2; fail "sway did not start"; }
sock() { ls "$runtime"/sway-ipc.*.sock 2>/dev/null | head -n1; }
has_sock() { [[ -n "$(sock)" ]]; }
wait_for 10 has_sock || fail "sway opened no IPC socket"
wayland=("${session[@]}" WAYLAND_DISPLAY=wayland-1 SWAYSOCK="$(sock)" XDG_CURRENT_DESKTOP=sway)
swaymsg() { "${as_user[@]}" "${wayland[@]}" swaymsg "$@"; }
screen() { "${as_user[@]}" "${wayland[@]}" grim -t ppm - >"$E2E_HOME/screen.ppm"; }

# tavrel_windows: one line per window of Tavrel's in sway's tree: "tiled|floating W H X Y FULLSCREEN".
tavrel_windows() {
  swaymsg -t get_tree | python3 -c '
import json, sys
def walk(node, floating):
    if node.get("app_id") == "tavrel":
        r = node["rect"]
        print("floating" if floating else "tiled", r["width"], r["height"], r["x"], r["y"],
              node.get("fullscreen_mode", 0))
    for child in node.get("nodes", []): walk(child, False)
    for child in node.get("floating_nodes", []): walk(child, True)
walk(json.load(sys.stdin), False)'
}
one_window() { [[ $(tavrel_windows | wc -l) -eq 1 ]]; }

started=$SECONDS
"${as_user[@]}" "${wayland[@]}" "$TAVREL" >"$E2E_HOME/tavrel.log" 2>&1 &
TAVREL_PID=$!
wait_for 15 one_window || fail "no main window on sway (windows: $(tavrel_windows))"
echo "the main window showed $((SECONDS - started)) s after the start (the tray wait is 3 s)"
read -r kind width height x y fullscreen <<<"$(tavrel_windows)"
[[ $kind == floating && $fullscreen -eq 0 ]] || fail "the main window is $kind, full screen $fullscreen"
((width < 1000 && height < 700)) || fail "the main window fills the screen: ${width}x$height"

# The thumbnail: the main window's one area of the background colour, nothing previewed yet.
wait_for 5 screen || fail "grim could not read sway's screen"
box=$(convert "$E2E_HOME/screen.ppm" -fill black +opaque '#008080' -format '%@' info:)
[[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || fail "no thumbnail on the screen ($box)"
tx=$((BASH_REMATCH[3] + BASH_REMATCH[1] / 2)) ty=$((BASH_REMATCH[4] + BASH_REMATCH[2] / 2))

# A right click on it opens its menu at the pointer: inside the thumbnail, right below and to the
# right of the pointer, the teal gives way to the menu, and sway's tree holds no new window.
coproc POINTING { "${as_user[@]}" "${wayland[@]}" "$POINTER" 1280 720 2>&1; }
pointer_pid=$POINTING_PID
point() {
  local answer
  echo "$*" >&"${POINTING[1]}"
  read -r -t 5 answer <&"${POINTING[0]}" && [[ $answer == ok ]] || fail "the virtual pointer did not $*: $answer"
}
read -r -t 5 ready <&"${POINTING[0]}" && [[ $ready == ok ]] || fail "no virtual pointer: $ready"
point move "$tx" "$ty"
sleep 0.3
point click 3
teal_beside_pointer() { screen && [[ "$(pixel "$E2E_HOME/screen.ppm" $((tx + 30)) $((ty + 10)))" == "0 128 128" ]]; }
menu_open() { ! teal_beside_pointer; }
wait_for 5 menu_open || fail "the thumbnail's menu did not open at the pointer"
one_window || fail "the menu opened as a window of its own: $(tavrel_windows)"
[[ -n "${TAVREL_SHOTS:-}" ]] && convert "$E2E_HOME/screen.ppm" "$TAVREL_SHOTS/wayland-menu.png"
# A click on an empty part of the window closes it again.
point move "$tx" $((ty + 120))
point click 1
wait_for 5 teal_beside_pointer || fail "the menu did not close"

stop_tavrel TERM
echo PASS
