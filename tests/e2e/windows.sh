#!/usr/bin/env bash
# Tavrel's windows as a window manager (openbox) sees them: their exact titles, the decorations
# they ask for (the main window and the About box no title-bar buttons and no window menu, the
# start-up dialog a close box only), and "Properties..." bringing back a minimised main window.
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

changed_default_settings
start_tavrel
wait_for 10 has_restore_dialog || fail "the start-up dialog did not show"
check_window "$(restore_dialog)" "Default Settings Changed" "$close_box"
xdotool windowfocus --sync "$(restore_dialog)" key Escape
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
wait_for 5 bash -c '! xdotool search --onlyvisible --name "^Tavrel\$" >/dev/null' || fail "Esc did not hide the main window"

about_box() { xdotool search --onlyvisible --name '^About Tavrel' 2>/dev/null | head -n1; }
has_about_box() { [[ -n "$(about_box)" ]]; }
choose_tray_item About
wait_for 5 has_about_box || fail "About... did not show the About box"
check_window "$(about_box)" "About Tavrel" "$no_buttons"
xdotool windowfocus --sync "$(about_box)" key Return

stop_tavrel TERM
echo "PASS"
