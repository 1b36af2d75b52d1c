#!/usr/bin/env bash
# A real GNOME Shell 43 (headless, on a virtual monitor, with its dconf on the test's own buses):
# the user's background as GNOME's settings leave it (a picture, a dark-style picture of its own,
# the placement at GNOME's default zoom) comes back key for key after a start and exit, "Set
# Wallpaper" and exit, "Restore Default" and SIGTERM; meanwhile Tavrel's picture is GNOME's in
# light and dark style. Tavrel runs through the shell's Xwayland; no tray, so its main window
# shows. The keys are read back with gsettings and dconf, and the shell's own screenshots (taken
# by shell_screenshot, the second argument) show the pictures on its workspace.
TAVREL=$1
SHOT=$2
source "$(dirname "$0")/lib.sh"
command -v gnome-shell >/dev/null || fail "gnome-shell is not installed (scripts/deps.sh)"

# The shell needs a system bus (a private one, owned by nobody else) and a session bus whose
# services (dconf) get the runtime folder.
run=$E2E_HOME/run
mkdir -m 0700 "$run"
cat >"$E2E_HOME/system.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$E2E_HOME/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
CONF
export XDG_RUNTIME_DIR=$run GSETTINGS_BACKEND=dconf XDG_CURRENT_DESKTOP=GNOME
unset GSETTINGS_SCHEMA_DIR DISPLAY WAYLAND_DISPLAY XAUTHORITY
dbus-daemon --config-file="$E2E_HOME/system.conf" --fork --print-pid=3 3>"$E2E_HOME/system.pid"
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$E2E_HOME/system_bus_socket
dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$E2E_HOME/bus" 4>"$E2E_HOME/bus.pid"
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$E2E_HOME/bus")
shell_pid=""
end_shell() {
  [[ -n "$TAVREL_PID" ]] && kill -KILL "$TAVREL_PID" 2>/dev/null || true
  if [[ -n "$shell_pid" ]]; then
    kill "$shell_pid" 2>/dev/null || true
    wait "$shell_pid" 2>/dev/null || true
  fi
  kill "$(head -n1 "$E2E_HOME/bus.pid")" "$(head -n1 "$E2E_HOME/system.pid")" 2>/dev/null || true
  cleanup_e2e
}
trap end_shell EXIT

gnome-shell --headless --wayland --virtual-monitor 1280x720 >"$E2E_HOME/shell.log" 2>&1 &
shell_pid=$!
display() { sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$E2E_HOME/shell.log" | head -n1; }
wait_for 30 bash -c "grep -q 'Using public X11 display' '$E2E_HOME/shell.log' && ls '$run'/.mutter-Xwaylandauth.* >/dev/null 2>&1" ||
  { cat "$E2E_HOME/shell.log" >&2; fail "GNOME Shell did not start its Xwayland"; }
export DISPLAY=$(display) WAYLAND_DISPLAY=wayland-0
export XAUTHORITY=$(ls -d "$run"/.mutter-Xwaylandauth.* | head -n1)
export QT_QPA_PLATFORM=xcb
wait_for 30 bash -c 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' ||
  { cat "$E2E_HOME/shell.log" >&2; fail "GNOME Shell does not manage its Xwayland"; }
wait_for 30 bash -c 'grep -q "GNOME Shell started" "$0"' "$E2E_HOME/shell.log" || fail "GNOME Shell did not finish starting"

schema=org.gnome.desktop.background
path=/org/gnome/desktop/background/
uri() { echo "'file://$1'"; }
solid "$PICS/mine.jpg" orange 64x48
mkdir "$E2E_HOME/dark"
solid "$E2E_HOME/dark/mine-dark.jpg" navy 64x48
# Of the screen's shape: Tavrel stretches it. (The shell's software renderer draws no tiled
# picture, so none is used here.)
solid "$PICS/other.jpg" purple 1000x560
# As GNOME's settings set a picture: both styles' pictures, the placement left at its default.
dconf reset -f "$path"
gsettings set "$schema" picture-uri "$(uri "$PICS/mine.jpg")"
gsettings set "$schema" picture-uri-dark "$(uri "$E2E_HOME/dark/mine-dark.jpg")"
gsettings list-recursively "$schema" >"$E2E_HOME/keys.before"
dconf dump "$path" >"$E2E_HOME/dconf.before"
grep -q picture-options "$E2E_HOME/dconf.before" && fail "the placement is set before Tavrel"

# shows <colour name> <what>: the shell's workspace, as its overview shows it at the start, has
# that colour in a corner that no window covers.
colours[orange]="255 165 0" colours[purple]="128 0 128"
colour_at_corner() {
  "$SHOT" "$E2E_HOME/shot.png" 2>/dev/null && near "$(pixel "$E2E_HOME/shot.png" 240 570)" "${colours[$1]}"
}
shows() {
  wait_for 10 colour_at_corner "$1" ||
    fail "$2: the shell shows $(pixel "$E2E_HOME/shot.png" 240 570), not $1"
}
shows orange "the user's picture"

# everything_back <what>: every key of the schema and every key the user has set, as before.
everything_back() {
  gsettings list-recursively "$schema" | diff "$E2E_HOME/keys.before" - >&2 || fail "$1: the schema's keys differ"
  dconf dump "$path" | diff "$E2E_HOME/dconf.before" - >&2 || fail "$1: the user's keys in dconf differ"
}
# button <offset from the right> <offset from the top or, negative, the bottom>: clicks the main
# window there. (Under mutter xdotool's window position misses the frame: xwininfo's is right.)
button() {
  local info x y width height
  info=$(xwininfo -id "$(main_window)")
  x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")
  y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")
  width=$(awk '/Width:/ {print $2}' <<<"$info")
  height=$(awk '/Height:/ {print $2}' <<<"$info")
  (($2 >= 0)) && y=$((y + $2)) || y=$((y + height + $2))
  xdotool mousemove $((x + width - $1)) "$y" sleep 0.1 click 1
}
set_wallpaper() { button 69 51; }
next_button() { button 69 79; }
restore_button() { button 69 163; }
exit_button() { button 42 -17; }
start_shown() {
  start_tavrel
  wait_for 20 main_window >/dev/null || fail "the main window did not show ($1)"
  sleep 0.5
}
# Tavrel's picture, in both styles.
tavrels_shown() {
  wait_for 10 bash -c "gsettings get $schema picture-uri | grep -q Wallpaper-" || fail "$1 did not reach GNOME: $(gsettings get $schema picture-uri)"
  [[ "$(gsettings get $schema picture-uri-dark)" == "$(gsettings get $schema picture-uri)" ]] ||
    fail "$1: the dark style shows $(gsettings get $schema picture-uri-dark)"
}

start_shown "a start and exit"
exit_button
wait_exit
everything_back "a start and exit"
[[ "$(ini_value "$CONFIG/Tavrel.ini" DefaultPaper)" == "$PICS/mine.jpg" ]] || fail "GNOME's picture is not the user's own"

start_shown "Next and exit"
next_button
set_wallpaper
tavrels_shown "Next"
exit_button
wait_exit
everything_back "Next and exit"

start_shown "Restore Default"
set_wallpaper
tavrels_shown "Set Wallpaper"
shows purple "Tavrel's picture"
restore_button
wait_for 10 bash -c "gsettings get $schema picture-uri | grep -q mine.jpg" || fail "Restore Default did not reach GNOME"
everything_back "Restore Default"
shows orange "Restore Default"
exit_button
wait_exit
everything_back "Restore Default and exit"

start_shown "SIGTERM"
set_wallpaper
tavrels_shown "Set Wallpaper"
stop_tavrel TERM
everything_back "SIGTERM"
shows orange "SIGTERM"
kill -0 "$shell_pid" || fail "GNOME Shell ended meanwhile"
echo "PASS"
