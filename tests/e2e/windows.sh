#!/usr/bin/env bash
# Tavrel's windows as a window manager (openbox) sees them: their exact titles, the decorations
# they ask for (the main window and the About box no title-bar buttons and no window menu, the
# start-up dialog a close box only), "Properties..." bringing back a minimised main window and a
# minimised dialog with it (also when a second Tavrel asks for the window while the start-up
# dialog is open), and the window manager's close: "Cancel" on the main window, "OK" on the About
# box, and Tavrel runs on.
TAVREL=$1
source "$(dirname "$0")/lib.sh"

# wm_name <window>: the title the window manager shows.
wm_name() { xprop -id "$1" _NET_WM_NAME | sed -n 's/^_NET_WM_NAME(UTF8_STRING) = "\(.*\)"$/\1/p'; }
# motif_hints <window>: flags, functions, decorations, input mode, status.
motif_hints() { xprop -id "$1" _MOTIF_WM_HINTS | sed -n 's/^_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = //p'; }
# Functions: move 0x4, close 0x20. Decorations: border 0x2, title 0x8 (no menu, minimise,
# maximise or resize handles). Flags: functions and decorations given.
no_buttons="0x3, 0x4, 0xa, 0x0, 0x0"
close_box="0x3, 0x24, 0xa, 0x0, 0x0"

check_window() {
  local id=$1 title=$2 hints=$3 got
  got=$(wm_name "$id")
  [[ "$got" == "$title" ]] || fail "the window manager shows the title \"$got\", not \"$title\""
  got=$(motif_hints "$id")
  [[ "$got" == "$hints" ]] || fail "\"$title\" asks for the decorations ($got), not ($hints)"
}

# in_state <window> <Normal|Iconic>: the ICCCM state the window manager gave the window.
in_state() { [[ "$(xprop -id "$1" WM_STATE)" == *"window state: $2"* ]]; }
is_active() { [[ $(($(xprop -root _NET_ACTIVE_WINDOW | sed -n 's/.*# \(0x[0-9a-f]*\).*/\1/p'))) -eq $(($1)) ]]; }
is_viewable() { xwininfo -id "$1" | grep -q IsViewable; }
no_restore_dialog() { ! has_restore_dialog; }

# bring_back <window> <what>: minimised, the window leaves the main window blocked until
# "Properties..." (or a second start) brings both back.
minimise() {
  xdotool windowminimize "$1"
  wait_for 5 in_state "$1" Iconic || fail "$2 did not minimise"
}
shows_again() {
  wait_for 5 in_state "$1" Normal || fail "$2 did not come back"
  wait_for 5 is_viewable "$1" || fail "$2 came back unviewable"
  wait_for 5 main_window >/dev/null || fail "the main window did not show with $2"
}

changed_default_settings
start_tavrel
wait_for 10 has_restore_dialog || fail "the start-up dialog did not show"
dialog=$(restore_dialog)
check_window "$dialog" "Default Settings Changed" "$close_box"
# A second start while the dialog waits, minimised: it is answered at once, and the dialog comes
# back with the main window.
minimise "$dialog" "the start-up dialog"
started=$SECONDS
second=0
timeout 20 "$TAVREL" >"$E2E_HOME/second.log" 2>&1 || second=$?
[[ $second -eq 0 ]] || fail "the second copy ended with status $second: $(cat "$E2E_HOME/second.log")"
((SECONDS - started <= 3)) || fail "the second copy waited $((SECONDS - started)) s for its answer"
shows_again "$dialog" "the start-up dialog"
wait_for 5 is_active "$dialog" || fail "the start-up dialog is not the active window"
xdotool windowfocus --sync "$dialog" key Escape
wait_for 5 no_restore_dialog || fail "Esc did not close the start-up dialog"

choose_tray_item Properties
wait_for 5 main_window >/dev/null || fail "Properties... did not show the main window"
window=$(main_window)
check_window "$window" "Tavrel" "$no_buttons"

# Minimised anyway (the window manager still offers it): "Properties..." brings it back, on top
# and active.
xdotool windowminimize "$window"
wait_for 5 in_state "$window" Iconic || fail "the main window did not minimise"
choose_tray_item Properties
wait_for 5 in_state "$window" Normal || fail "Properties... did not bring back the minimised main window"
wait_for 5 is_viewable "$window" || fail "the restored main window is not viewable"
wait_for 5 is_active "$window" || fail "the restored main window is not the active window"
xdotool key Escape
no_main_window() { ! main_window >/dev/null; }
wait_for 5 no_main_window || fail "Esc did not hide the main window"

# The close box is "Cancel": the window goes, the settings come back from the file (here one
# changed behind the window's back, which only reading the file puts into the window), and
# Tavrel runs on; "OK" then saves what the window holds.
choose_tray_item Properties
wait_for 5 main_window >/dev/null || fail "Properties... did not show the main window again"
if grep -q '^Minutes=' "$CONFIG/Tavrel.ini"; then
  sed -i 's/^Minutes=.*/Minutes=7/' "$CONFIG/Tavrel.ini"
else
  sed -i 's/^\[Prefs\]$/&\nMinutes=7/' "$CONFIG/Tavrel.ini"
fi
wmctrl -c Tavrel
wait_for 5 no_main_window || fail "the window manager's close did not hide the main window"
sleep 0.5
kill -0 "$TAVREL_PID" 2>/dev/null || fail "the window manager's close ended Tavrel"
[[ $(ini_value "$CONFIG/Tavrel.ini" Minutes) == 7 ]] || fail "the close saved the settings"
choose_tray_item Properties
wait_for 5 main_window >/dev/null || fail "Properties... did not show the main window after the close"
xdotool windowfocus --sync "$(main_window)" key Return
wait_for 5 no_main_window || fail "OK did not hide the main window"
[[ $(ini_value "$CONFIG/Tavrel.ini" Minutes) == 7 ]] ||
  fail "the close did not take the settings back from the file (OK saved Minutes=$(ini_value "$CONFIG/Tavrel.ini" Minutes))"

# The open-file dialog, minimised: "Properties..." brings it back with the main window.
open_dialog() { xdotool search --onlyvisible --name '^Open( |$)' 2>/dev/null | head -n1; }
choose_tray_item Choose
wait_for 5 open_dialog >/dev/null || fail "Choose... did not open the open-file dialog"
dialog=$(open_dialog)
minimise "$dialog" "the open-file dialog"
choose_tray_item Properties
shows_again "$dialog" "the open-file dialog"
xdotool windowfocus --sync "$dialog" key Escape
wait_for 5 bash -c '[[ -z "$(xdotool search --onlyvisible --name "^Open( |\$)")" ]]' ||
  fail "Esc did not close the open-file dialog"

# The folder chooser ("Browse..." of the folder box's menu on the Settings page), the same.
main=$(main_window)
xdotool windowfocus --sync "$main" key ctrl+Tab sleep 0.3
eval "$(xdotool getwindowgeometry --shell "$main")"
import -window "$main" "$E2E_HOME/window.png"
# The folder box's text field is the page's largest white area.
box=$(convert "$E2E_HOME/window.png" -fill black +opaque white -define connected-components:verbose=true \
  -connected-components 4 null: | awk '/srgb\(255,255,255\)/ {print $4, $2}' | sort -rn | head -n1)
[[ $box =~ ([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || fail "no folder box found ($box)"
xdotool mousemove $((X + BASH_REMATCH[3] + BASH_REMATCH[1] / 2)) $((Y + BASH_REMATCH[4] + BASH_REMATCH[2] / 2)) \
  sleep 0.1 click 3
wait_for 5 popup_menu >/dev/null || fail "the folder box's menu did not open"
xdotool key --delay 50 Down Down Down Return
chooser() { xdotool search --onlyvisible --name '^Choose Wallpaper Directory' 2>/dev/null | head -n1; }
wait_for 5 chooser >/dev/null || fail "Browse... did not open the folder chooser"
dialog=$(chooser)
minimise "$dialog" "the folder chooser"
xdotool windowminimize "$main"  # the window manager may take the main window along anyway
choose_tray_item Properties
shows_again "$dialog" "the folder chooser"
xdotool windowfocus --sync "$dialog" key Escape
wait_for 5 bash -c '[[ -z "$(xdotool search --onlyvisible --name "^Choose Wallpaper Directory")" ]]' ||
  fail "Esc did not close the folder chooser"
xdotool windowfocus --sync "$main" key ctrl+Tab key Escape
wait_for 5 no_main_window || fail "Esc did not hide the main window"

about_box() { xdotool search --onlyvisible --name '^About Tavrel' 2>/dev/null | head -n1; }
has_about_box() { [[ -n "$(about_box)" ]]; }
choose_tray_item About
wait_for 5 has_about_box || fail "About... did not show the About box"
dialog=$(about_box)
check_window "$dialog" "About Tavrel" "$no_buttons"
minimise "$dialog" "the About box"
choose_tray_item Properties
shows_again "$dialog" "the About box"
# The window manager's close (Alt+F4 in openbox) answers it as "OK" does; Tavrel runs on.
xdotool windowfocus --sync "$dialog" key alt+F4
wait_for 5 bash -c '! xdotool search --onlyvisible --name "^About Tavrel" >/dev/null' ||
  fail "the window manager's close did not close the About box"
sleep 0.5
kill -0 "$TAVREL_PID" 2>/dev/null || fail "closing the About box ended Tavrel"

stop_tavrel TERM
echo "PASS"
