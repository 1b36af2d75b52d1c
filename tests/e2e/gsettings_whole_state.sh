#!/usr/bin/env bash
# GNOME, MATE or Cinnamon with their real settings (the installed schemas, dconf on a private
# session bus): the user's background as the desktop's own settings leave it comes back key for
# key after a start and exit, "Next" and exit, "Restore Default", SIGTERM, the switching click and
# each answer of the start-up dialog, checked with gsettings list-recursively of the schema and
# dconf dump of the user's keys.
# Usage: gsettings_whole_state.sh <tavrel> GNOME|MATE|X-Cinnamon
TAVREL=$1
source "$(dirname "$0")/lib.sh"
desktop=$2

dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$E2E_HOME/bus" 4>"$E2E_HOME/bus.pid"
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$E2E_HOME/bus")
bus_pid=$(head -n1 "$E2E_HOME/bus.pid")
trap 'kill "$bus_pid" 2>/dev/null || true; cleanup_e2e' EXIT
export GSETTINGS_BACKEND=dconf XDG_CURRENT_DESKTOP=$desktop
unset GSETTINGS_SCHEMA_DIR

solid "$PICS/mine.jpg" orange 64x48
solid "$PICS/mine-dark.jpg" navy 64x48
solid "$PICS/other.jpg" purple 64x48
# What each desktop's settings write when the user picks a picture: GNOME both styles' pictures,
# the placement left at its default (zoom); MATE the picture as a path, zoom its default too;
# Cinnamon the picture and 'scaled'.
case "$desktop" in
  GNOME)
    schema=org.gnome.desktop.background path=/org/gnome/desktop/background/ picture=picture-uri
    gsettings set $schema picture-uri "'file://$PICS/mine.jpg'"
    gsettings set $schema picture-uri-dark "'file://$PICS/mine-dark.jpg'" ;;
  MATE)
    schema=org.mate.background path=/org/mate/desktop/background/ picture=picture-filename
    gsettings set $schema picture-filename "'$PICS/mine.jpg'" ;;
  X-Cinnamon)
    schema=org.cinnamon.desktop.background path=/org/cinnamon/desktop/background/ picture=picture-uri
    gsettings set $schema picture-uri "'file://$PICS/mine.jpg'"
    gsettings set $schema picture-options "'scaled'" ;;
  *) fail "no desktop $desktop" ;;
esac
gsettings list-recursively $schema >"$E2E_HOME/keys.before"
dconf dump $path >"$E2E_HOME/dconf.before"
grep -q "$picture=" "$E2E_HOME/dconf.before" || fail "the user's picture is not in dconf"

everything_back() {
  gsettings list-recursively $schema | diff "$E2E_HOME/keys.before" - >&2 || fail "$1: the schema's keys differ"
  dconf dump $path | diff "$E2E_HOME/dconf.before" - >&2 || fail "$1: the user's keys in dconf differ"
}
next_shown() {
  choose_tray_item Next
  wait_for 10 bash -c "gsettings get $schema $picture | grep -q Wallpaper-" || fail "Next did not reach $desktop"
  if [[ $desktop == GNOME ]]; then
    [[ "$(gsettings get $schema picture-uri-dark)" == "$(gsettings get $schema picture-uri)" ]] ||
      fail "the dark style does not show Tavrel's picture"
  fi
}
started() {
  start_tavrel
  wait_for 10 has_tray_icon || fail "the tray icon did not appear ($1)"
}

# A start and exit without a change tells the desktop of no change at all.
dconf watch $path >"$E2E_HOME/watch" 2>&1 &
watch_pid=$!
started "start and exit"
exit_from_menu
everything_back "a start and exit"
sleep 0.5
kill $watch_pid
wait $watch_pid 2>/dev/null || true
[[ ! -s "$E2E_HOME/watch" ]] || fail "a start and exit changed keys: $(cat "$E2E_HOME/watch")"

started "Next and exit"
next_shown
exit_from_menu
everything_back "Next and exit"

started "Restore Default"
next_shown
choose_tray_item Restore
wait_for 10 bash -c "gsettings get $schema $picture | grep -q mine.jpg" || fail "Restore Default did not reach $desktop"
everything_back "Restore Default"
exit_from_menu
everything_back "Restore Default and exit"

started "SIGTERM"
next_shown
stop_tavrel TERM
everything_back "SIGTERM"

started "the switching click"
next_shown
# The right button switches back to the user's wallpaper.
tray_click 3
wait_for 10 bash -c "gsettings get $schema $picture | grep -q mine.jpg" || fail "the switching click did not give the wallpaper back"
everything_back "the switching click"
exit_from_menu

# The user tiles the picture in the desktop's settings while Tavrel is not running: at start
# "Default Settings Changed" asks. answer <keys> <what>: answers it with the keys.
answer() {
  gsettings set $schema picture-options "'wallpaper'"
  start_tavrel
  wait_for 10 has_restore_dialog || fail "$2: the start-up dialog did not show"
  sleep 0.3
  xdotool windowfocus --sync "$(restore_dialog)" key --delay 100 $1
  wait_for 10 bash -c '! xdotool search --onlyvisible --name "^Default Settings Changed" >/dev/null' || fail "$2: the dialog stayed"
  wait_for 10 has_tray_icon || fail "the tray icon did not appear ($2)"
}
# "Restore Default" writes the snapshot back at once.
answer Return "Restore Default"
wait_for 10 bash -c "! gsettings get $schema picture-options | grep -q wallpaper" || fail "the dialog's Restore Default did not reach $desktop"
everything_back "the start-up dialog's Restore Default"
exit_from_menu
everything_back "the start-up dialog's Restore Default and exit"
# "Cancel" keeps the snapshot unwritten; "Restore on exit" gives it back.
answer Escape "Cancel"
[[ "$(gsettings get $schema picture-options)" == "'wallpaper'" ]] || fail "Cancel changed the desktop"
exit_from_menu
everything_back "the start-up dialog's Cancel and exit"
# "Keep Changes" makes the tiled picture the user's own state.
answer "Tab space" "Keep Changes"
gsettings list-recursively $schema >"$E2E_HOME/keys.before"
dconf dump $path >"$E2E_HOME/dconf.before"
grep -q "picture-options='wallpaper'" "$E2E_HOME/dconf.before" || fail "Keep Changes: the tiling is gone"
next_shown
exit_from_menu
everything_back "Keep Changes, Next and exit"
echo "PASS"
