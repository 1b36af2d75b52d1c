#!/usr/bin/env bash
# A desktop without a tray: a few seconds after start the main window shows, once, so that every
# setting and "Exit Tavrel" can be reached; a tray that appears later still gets the icon. With a
# tray from the start no window shows.
TAVREL=$1
source "$(dirname "$0")/lib.sh"

start_tavrel
sleep 1
main_window >/dev/null && fail "the main window showed at once, before a tray had a chance"
wait_for 10 main_window >/dev/null || fail "without a tray the main window did not show"
window=$(main_window)
[[ "$(xprop -id "$window" _NET_WM_NAME)" == *'"Tavrel"'* ]] || fail "the window shown is not the main window"
# Hidden again, it stays hidden.
xdotool windowfocus --sync "$window" key Escape
wait_for 5 bash -c '! xdotool search --onlyvisible --name "^Tavrel\$" >/dev/null' || fail "Esc did not hide the main window"
sleep 4
main_window >/dev/null && fail "the main window showed a second time"

# A tray host started now gets the icon, and its menu ends Tavrel.
trayer --edge bottom --align right --widthtype request --height 32 >/dev/null 2>&1 &
tray=$!
trap 'kill "$tray" 2>/dev/null || true; cleanup_e2e' EXIT
wait_for 10 has_tray_icon || fail "the icon did not embed in a tray host started later"
click_window "$(tray_icon)" 1
wait_for 5 popup_menu >/dev/null || fail "the tray menu did not open"
xdotool key --delay 50 Up Return
wait_exit

# With the tray there from the start, no window shows.
start_tavrel
wait_for 10 has_tray_icon || fail "the icon did not embed"
sleep 4
main_window >/dev/null && fail "the main window showed although there is a tray"
stop_tavrel TERM
kill "$tray"
wait_for 5 bash -c '! xwininfo -root -tree | grep -q "\"panel\""' || fail "trayer did not stop"

# Without a tray, "Exit Tavrel" in the window that showed ends Tavrel through its exit sequence.
rm -f "$CONFIG/Tavrel.ini"
start_tavrel
wait_for 10 main_window >/dev/null || fail "without a tray the main window did not show again"
window=$(main_window)
eval "$(xdotool getwindowgeometry --shell "$window")"
# "Exit Tavrel" is the last of the buttons in the bottom right corner, inside the 6-pixel margin.
xdotool mousemove $((X + WIDTH - 6 - 15)) $((Y + HEIGHT - 6 - 8)) sleep 0.1 click 1
wait_exit
[[ -f "$CONFIG/Tavrel.ini" ]] || fail "Exit Tavrel did not save the settings"
echo "PASS"
