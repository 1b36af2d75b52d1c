#!/usr/bin/env bash
# GNOME with its real settings (the installed schema, dconf on a private session bus): Tavrel run
# once, then the wallpaper changed in GNOME's own settings, then Tavrel started, made to show
# another picture and quit: "Restore on exit" gives back the wallpaper the user chose last.
TAVREL=$1
source "$(dirname "$0")/lib.sh"

dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$E2E_HOME/bus" 4>"$E2E_HOME/bus.pid"
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$E2E_HOME/bus")
bus_pid=$(head -n1 "$E2E_HOME/bus.pid")
trap 'kill "$bus_pid" 2>/dev/null || true; cleanup_e2e' EXIT
export GSETTINGS_BACKEND=dconf XDG_CURRENT_DESKTOP=GNOME
unset GSETTINGS_SCHEMA_DIR
schema=org.gnome.desktop.background

key() { gsettings get "$schema" "$1"; }
uri() { echo "'file://$1'"; }

convert -size 64x48 xc:orange "$PICS/first.jpg"
convert -size 64x48 xc:purple "$PICS/second.png"
solid "$PICS/yellow.jpg" yellow
gsettings set "$schema" picture-uri "$(uri "$PICS/first.jpg")"
gsettings set "$schema" picture-options wallpaper

start_tavrel
wait_for 10 has_tray_icon || fail "the tray icon did not appear"
exit_from_menu
[[ "$(ini_value "$CONFIG/Desktop.ini" Wallpaper)" == "$PICS/first.jpg" ]] || fail "the store was not seeded from GNOME"
[[ "$(key picture-uri)" == "$(uri "$PICS/first.jpg")" ]] || fail "the first exit changed the picture: $(key picture-uri)"

# Changed in GNOME's settings while Tavrel is not running.
gsettings set "$schema" picture-uri "$(uri "$PICS/second.png")"
gsettings set "$schema" picture-options centered

start_tavrel
wait_for 10 has_tray_icon || fail "the tray icon did not appear at the second start"
choose_tray_item Next
wait_for 5 bash -c "gsettings get $schema picture-uri | grep -q Wallpaper-" || fail "Next did not reach GNOME: $(key picture-uri)"
exit_from_menu
[[ "$(key picture-uri)" == "$(uri "$PICS/second.png")" ]] || fail "exit gave back $(key picture-uri), not the wallpaper chosen in GNOME"
[[ "$(key picture-options)" == "'centered'" ]] || fail "exit gave back the placement $(key picture-options)"
[[ "$(ini_value "$CONFIG/Tavrel.ini" DefaultPaper)" == "$PICS/second.png" ]] || fail "the wallpaper chosen in GNOME is not the user's own"
echo "PASS"
