#!/usr/bin/env bash
# weston, a Wayland compositor Tavrel has no wallpaper backend for, headless, with Tavrel on its
# Xwayland: the root window of that X server is nobody's desktop, so Tavrel never sets a root
# pixmap there. Every install is refused: the first refusal of the run (the timer's first tick)
# shows the one box "This desktop offers Tavrel no way to change its wallpaper.", the ticks after
# it none, and the desktop store, the record of what was shown and the main window stay as they
# were.
# Usage: weston_refused.sh <tavrel>
TAVREL=$1
unset DISPLAY QT_QPA_PLATFORM XDG_SESSION_TYPE
source "$(dirname "$0")/../e2e/lib.sh"
as_ordinary_user

runtime=$E2E_HOME/runtime
mkdir -m 0700 "$runtime"
solid "$PICS/a.bmp" red
mkdir "$E2E_HOME/own"
solid "$E2E_HOME/own/own.bmp" blue
chmod 0755 "$PICS" "$E2E_HOME/own" && chmod 0644 "$PICS/a.bmp" "$E2E_HOME/own/own.bmp"
mkdir -p "$CONFIG"
# The user's own wallpaper, named in the store: the label "Current wallpaper:" shows it.
printf '[Desktop]\nWallpaper=%s\nTileWallpaper=1\nWallpaperStyle=0\n' "$E2E_HOME/own/own.bmp" >"$CONFIG/Desktop.ini"
[[ ${#as_user[@]} -eq 0 ]] || chown -R 65534:65534 "$runtime" "$HOME"
session=(env XDG_RUNTIME_DIR="$runtime" HOME="$HOME" PATH="$PATH")
"${as_user[@]}" "${session[@]}" weston --backend=headless-backend.so --socket=wayland-t --xwayland \
  --width=1024 --height=768 >"$E2E_HOME/weston.log" 2>&1 &
weston_pid=$!
trap 'kill "$weston_pid" 2>/dev/null || true; cleanup_e2e' EXIT
xdisplay() { sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$E2E_HOME/weston.log" | head -n1; }
has_xdisplay() { [[ -n "$(xdisplay)" ]]; }
wait_for 10 has_xdisplay || { cat "$E2E_HOME/weston.log" >&2; fail "weston started no Xwayland"; }
# Xwayland lets in the user it runs as.
x=("${as_user[@]}" "${session[@]}" DISPLAY="$(xdisplay)")
# weston starts Xwayland at the first X client and its window manager after that; a client that
# makes windows meanwhile can crash weston, so a probe comes first.
"${x[@]}" xdpyinfo >/dev/null || fail "Xwayland did not start"
wm_ready() { grep -q 'created wm' "$E2E_HOME/weston.log"; }
wait_for 10 wm_ready || { cat "$E2E_HOME/weston.log" >&2; fail "weston's X window manager did not start"; }
# Tavrel's visible windows: "id width height" each.
windows() {
  local id
  for id in $("${x[@]}" xdotool search --onlyvisible --name '^Tavrel$' 2>/dev/null); do
    echo "$id $("${x[@]}" xwininfo -id "$id" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w, h}')"
  done
}
# The error box: Tavrel's window that is a few lines high.
error_box() { windows | awk '$3 < 150 {print $1; found=1} END{exit !found}'; }
main_shown() { windows | awk '$3 >= 300 {found=1} END{exit !found}'; }

no_box() { ! error_box >/dev/null; }
main_window() { windows | awk '$3 >= 300 {print $1; exit}'; }

# The main window as it is without an install: shown after the tray wait, there being no tray,
# with the timer running but an hour to its first tick.
prefs='[Prefs]\nFolder=%s\nAutoTimer=1\nHours=%s\nMinutes=0\nSeconds=%s\n'
printf "$prefs" "$PICS" 1 0 >"$CONFIG/Tavrel.ini"
"${x[@]}" WAYLAND_DISPLAY=wayland-t "$TAVREL" >"$E2E_HOME/tavrel.log" 2>&1 &
TAVREL_PID=$!
wait_for 10 main_shown || fail "no main window without a tray (windows: $(windows))"
sleep 0.5
"${x[@]}" import -window "$(main_window)" png:- >"$E2E_HOME/main-untouched.png"
no_box || fail "a box without an install"
stop_tavrel TERM
store=$(cat "$CONFIG/Desktop.ini")

# The timer, on at the start, installs every second from the first second on, before the main
# window shows (weston 10 crashes when an X window opens over a shown one of the same program).
printf "$prefs" "$PICS" 0 1 >"$CONFIG/Tavrel.ini"
"${x[@]}" WAYLAND_DISPLAY=wayland-t "$TAVREL" >"$E2E_HOME/tavrel.log" 2>&1 &
TAVREL_PID=$!
wait_for 10 error_box >/dev/null || fail "no box for the refused install (windows: $(windows))"
box=$(error_box)
"${x[@]}" import -window "$box" png:- >"$E2E_HOME/box.png"
[[ -n "${TAVREL_SHOTS:-}" ]] && cp "$E2E_HOME/box.png" "$TAVREL_SHOTS/weston-refused.png"
# Xwayland takes no synthetic input from XTEST: the key goes to the box as an event of its own.
"${x[@]}" xdotool key --window "$box" Return 2>/dev/null || true
wait_for 5 no_box || fail "Return did not close the box"

# The ticks go on, refused, without a box; the window shows what it showed without an install.
wait_for 10 main_shown || fail "no main window without a tray"
sleep 2.5
no_box || fail "a later refusal showed another box"
"${x[@]}" import -window "$(main_window)" png:- >"$E2E_HOME/main-refused.png"
[[ "$(compare -metric AE "$E2E_HOME/main-untouched.png" "$E2E_HOME/main-refused.png" null: 2>&1)" == 0 ]] ||
  fail "the main window after refused installs differs from one without an install"
[[ "$(cat "$CONFIG/Desktop.ini")" == "$store" ]] || fail "a refused install changed the store: $(cat "$CONFIG/Desktop.ini")"
[[ ! -e "$DATA/Shown.ini" ]] || fail "a refused install was recorded as shown: $(cat "$DATA/Shown.ini")"
"${x[@]}" xprop -root | grep -E '_XROOTPMAP_ID|ESETROOT_PMAP_ID' &&
  fail "Tavrel set a root pixmap on Xwayland"
stop_tavrel TERM
echo PASS
