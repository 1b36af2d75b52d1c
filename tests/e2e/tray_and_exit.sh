#!/usr/bin/env bash
# A new user starts Tavrel on a desktop with a tray: the icon embeds, the menu opens on the left
# button, "Properties..." shows the window with both pages, and "Exit Tavrel" and SIGTERM both
# end it through the exit sequence, which saves the settings.
TAVREL=$1
source "$(dirname "$0")/lib.sh"

start_tavrel
wait_for 10 has_tray_icon || fail "the tray icon did not appear in the tray"
# The icon comes first in start-up; the store follows it.
wait_for 5 test -f "$CONFIG/Desktop.ini" || fail "the desktop settings store was not created"

# Left button (with the default "Swap icon clicks"): the tray menu at the cursor.
click_window "$(tray_icon)" 1
wait_for 5 popup_menu >/dev/null || fail "the tray menu did not open"
menu=$(popup_menu)
eval "$(xdotool getwindowgeometry --shell "$menu")"
((WIDTH > 60 && HEIGHT > 100)) || fail "the menu is too small to hold its items (${WIDTH}x${HEIGHT})"

# "Properties..." is the fifth item (after a separator).
xdotool key --delay 50 Down Down Down Down Down Return
wait_for 5 main_window >/dev/null || fail "Properties... did not show the main window"
window=$(main_window)
eval "$(xdotool getwindowgeometry --shell "$window")"
((WIDTH >= 300 && HEIGHT >= 279)) || fail "the main window is ${WIDTH}x${HEIGHT}"
import -window "$window" "$E2E_HOME/preview.png"
xdotool key ctrl+Tab
sleep 0.3
import -window "$window" "$E2E_HOME/settings.png"
cmp -s "$E2E_HOME/preview.png" "$E2E_HOME/settings.png" && fail "the Settings page did not open"
if [[ -n "${TAVREL_SHOTS:-}" ]]; then cp "$E2E_HOME/preview.png" "$E2E_HOME/settings.png" "$TAVREL_SHOTS/"; fi

xdotool key Escape
wait_for 5 bash -c '! xdotool search --onlyvisible --name "^Tavrel\$" >/dev/null' || fail "Esc did not hide the main window"

# "About..." shows the About box; the tray menu still opens while it is up; Enter closes it.
about_box() { xdotool search --onlyvisible --name '^About Tavrel$' 2>/dev/null | head -n1; }
has_about_box() { [[ -n "$(about_box)" ]]; }
click_window "$(tray_icon)" 1
wait_for 5 popup_menu >/dev/null || fail "the tray menu did not open for About..."
xdotool key --delay 50 Down Down Down Down Down Down Return
wait_for 5 has_about_box || fail "About... did not show the About box"
check_tray_then_close "$(about_box)" "the About box"

# An error (the desktop settings store cannot be written) shows the error box; the tray menu still
# opens while it is up, and Enter closes it.
rm "$CONFIG/Desktop.ini"
mkdir "$CONFIG/Desktop.ini"
click_window "$(tray_icon)" 1
wait_for 5 popup_menu >/dev/null || fail "the tray menu did not open for Restore Default"
xdotool key --delay 50 Down Down Down Down Return
wait_for 5 main_window >/dev/null || fail "no error box after a failed Restore Default"
box=$(main_window)
import -window "$box" "$E2E_HOME/error.png"
if [[ -n "${TAVREL_SHOTS:-}" ]]; then cp "$E2E_HOME/error.png" "$TAVREL_SHOTS/"; fi
check_tray_then_close "$box" "the error box"
rmdir "$CONFIG/Desktop.ini"

# "Exit Tavrel" from the menu: the last item.
click_window "$(tray_icon)" 1
wait_for 5 popup_menu >/dev/null || fail "the tray menu did not open again"
xdotool key --delay 50 Up Return
wait_exit
ini="$CONFIG/Tavrel.ini"
[[ -f "$ini" ]] || fail "Exit Tavrel did not save the settings"
[[ "$(head -n1 "$ini")" == "[Prefs]" ]] || fail "the settings file does not start with [Prefs]"
for key in AutoStart AutoTimer Randomize ExitRestore ViewAsPaper SwapClicks StretchBox \
  LeftClickNext StretchAllow Margin Hours Minutes Seconds Folder DefaultPaper DefaultBMP \
  DefaultCaption DefaultTile DefaultStretch; do
  grep -q "^$key=" "$ini" || fail "the settings file lacks $key"
done

# SIGTERM takes the same exit sequence: the settings are written again.
rm "$ini"
start_tavrel
wait_for 10 has_tray_icon || fail "the tray icon did not appear after a restart"
stop_tavrel TERM
[[ -f "$ini" ]] || fail "SIGTERM did not save the settings"
[[ "$(ini_value "$ini" Minutes)" == "10" ]] || fail "the saved timer minutes are not 10"

# Started before any tray host runs, the icon embeds once one appears.
kill "${TAVREL_TRAYER_PID:?started by with-xvfb.sh --tray}"
wait_for 5 bash -c '! xwininfo -root -tree | grep -q "\"panel\""' || fail "trayer did not stop"
start_tavrel
sleep 1
trayer --edge bottom --align right --widthtype request --height 32 >/dev/null 2>&1 &
tray=$!
wait_for 10 has_tray_icon || fail "the icon did not embed in a tray host started later"
stop_tavrel INT
kill "$tray" 2>/dev/null || true
echo "PASS"
