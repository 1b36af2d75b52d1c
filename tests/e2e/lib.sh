# Helpers for driving the real tavrel binary on the private X server of scripts/with-xvfb.sh.
# Source it with the binary's path in TAVREL.
set -euo pipefail

: "${TAVREL:?path of the tavrel binary}"
E2E_HOME=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-e2e.XXXXXX")
export HOME="$E2E_HOME/home"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP DESKTOP_SESSION SWAYSOCK DBUS_SESSION_BUS_ADDRESS
mkdir -p "$HOME"
CONFIG="$HOME/.config/tavrel"
DATA="$HOME/.local/share/tavrel"
PICS="$E2E_HOME/pics"
mkdir -p "$PICS"
TAVREL_PID=""

cleanup_e2e() {
  [[ -n "$TAVREL_PID" ]] && kill -KILL "$TAVREL_PID" 2>/dev/null || true
  # A desktop daemon the test started may still be writing into the home as it ends.
  rm -rf "$E2E_HOME" 2>/dev/null || { sleep 0.5; rm -rf "$E2E_HOME"; }
}
trap cleanup_e2e EXIT

fail() {
  echo "FAIL: $*" >&2
  [[ -f "$E2E_HOME/tavrel.log" ]] && sed 's/^/  tavrel: /' "$E2E_HOME/tavrel.log" >&2
  exit 1
}

# wait_for <seconds> <command...>: retries the command until it succeeds.
wait_for() {
  local seconds=$1; shift
  local end=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.1
  done
}

# As root every file is readable, so a test that needs an unreadable one runs Tavrel as nobody:
# as_ordinary_user sets as_user to the command prefix for that (empty when not root) and points
# TAVREL at a copy of the binary that nobody can reach, for the checkout may lie in a folder only
# its owner can enter.
as_user=()
as_ordinary_user() {
  [[ $(id -u) -eq 0 ]] || return 0
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  TAVREL=$(reachable "$TAVREL")
}
# reachable <program>: the path of a copy of a program of the build tree that every user can run.
reachable() {
  chmod 0755 "$E2E_HOME"
  mkdir -p -m 0755 "$E2E_HOME/bin"
  cp "$1" "$E2E_HOME/bin/"
  chmod 0755 "$E2E_HOME/bin/${1##*/}"
  echo "$E2E_HOME/bin/${1##*/}"
}

# swaybgs <runtime folder>: the swaybg processes of the sway whose runtime folder it is (those of
# other tests come and go meanwhile).
swaybgs() {
  local pid
  for pid in $(pgrep -x swaybg); do
    if tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qx "XDG_RUNTIME_DIR=$1"; then echo "$pid"; fi
  done
}

start_tavrel() {
  "$TAVREL" "$@" >"$E2E_HOME/tavrel.log" 2>&1 &
  TAVREL_PID=$!
}

# Ends tavrel with a signal and waits for it; fails unless it exits with status 0.
stop_tavrel() {
  local signal=${1:-TERM}
  kill -"$signal" "$TAVREL_PID"
  local status=0
  wait "$TAVREL_PID" || status=$?
  TAVREL_PID=""
  [[ $status -eq 0 ]] || fail "tavrel exited with status $status after SIG$signal"
}

wait_exit() {
  local end=$((SECONDS + 10))
  while kill -0 "$TAVREL_PID" 2>/dev/null; do
    ((SECONDS < end)) || fail "tavrel did not exit"
    sleep 0.1
  done
  local status=0
  wait "$TAVREL_PID" || status=$?
  TAVREL_PID=""
  [[ $status -eq 0 ]] || fail "tavrel exited with status $status"
}

# The tray icon: tavrel's window embedded under trayer's "panel" window.
tray_icon() {
  xwininfo -root -tree 2>/dev/null | awk '/"panel"/{p=1} p && /\("tavrel" "Tavrel"\)/ {print $1; exit}'
}

# Clicks the middle of a window with a mouse button.
click_window() {
  local id=$1 button=${2:-1} X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$id")"
  # No --sync: it waits for a movement that never comes when the pointer is already there.
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) sleep 0.1 click "$button"
}

# Visible override-redirect windows of tavrel other than the tray icon: its pop-up menus.
popup_menu() {
  local icon id
  icon=$(($(tray_icon)))
  for id in $(xdotool search --onlyvisible --class tavrel 2>/dev/null); do
    [[ $id -eq $icon ]] && continue
    xwininfo -id "$id" | grep -q 'Override Redirect State: yes' && { echo "$id"; return 0; }
  done
  return 1
}

# The main window, once it is visible.
main_window() {
  local id
  for id in $(xdotool search --onlyvisible --name '^Tavrel$' 2>/dev/null); do
    xwininfo -id "$id" | grep -q 'Override Redirect State: no' && { echo "$id"; return 0; }
  done
  return 1
}

# thumbnail_centre <main window>: "x y" of the thumbnail's centre on the screen, while nothing is
# previewed yet (the thumbnail is then the window's one area of the background colour).
thumbnail_centre() {
  local X Y WIDTH HEIGHT SCREEN WINDOW box
  eval "$(xdotool getwindowgeometry --shell "$1")"
  import -window "$1" "$E2E_HOME/window.png"
  box=$(convert "$E2E_HOME/window.png" -fill black +opaque '#008080' -format '%@' info:)
  [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || fail "no thumbnail found ($box)"
  ((BASH_REMATCH[1] >= 150 && BASH_REMATCH[2] >= 110)) || fail "the thumbnail is $box"
  echo "$((X + BASH_REMATCH[3] + BASH_REMATCH[1] / 2)) $((Y + BASH_REMATCH[4] + BASH_REMATCH[2] / 2))"
}

# context_menu_item <x> <y> <n> <what>: a right click at the point opens a context menu, whose
# item n steps down is chosen.
context_menu_item() {
  xdotool mousemove "$1" "$2" sleep 0.1 click 3
  wait_for 5 popup_menu >/dev/null || fail "$4 did not open"
  xdotool key --delay 50 $(printf 'Down %.0s' $(seq "$3")) Return
}

# preview_windows_default <x> <y>: "Preview Windows Default", the second item of the thumbnail's
# context menu, opened at the thumbnail's position.
preview_windows_default() { context_menu_item "$1" "$2" 2 "the thumbnail's menu"; }

# ini_value <file> <key>: the value of key= in the file.
ini_value() { sed -n "s/^$2=//p" "$1" | head -n1; }

# pixel <png> <x> <y>: "r g b" of one pixel of a screenshot.
pixel() {
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r)] %[fx:int(255*p{$2,$3}.g)] %[fx:int(255*p{$2,$3}.b)]" info:
}

# near <"r g b"> <"r g b"> [tolerance]: whether two colours are within a JPEG's rounding.
near() {
  local a=($1) b=($2) t=${3:-24} i d
  for i in 0 1 2; do
    d=$((a[i] - b[i])); ((d < 0)) && d=$((-d))
    ((d <= t)) || return 1
  done
}

has_tray_icon() { [[ -n "$(tray_icon)" ]]; }

# The folder "walk" with a red a.bmp and a lime b.bmp, in sequence; the user's own wallpaper a
# white own.bmp, tiled.
walk_folder_and_own_wallpaper() {
  mkdir -p "$PICS/walk"
  solid "$PICS/walk/a.bmp" red
  solid "$PICS/walk/b.bmp" lime
  solid "$PICS/own.bmp" white
  mkdir -p "$CONFIG"
  printf '[Desktop]\nWallpaper=%s\nTileWallpaper=1\n' "$PICS/own.bmp" >"$CONFIG/Desktop.ini"
  printf '[Prefs]\nFolder=%s\nRandomize=0\n' "$PICS/walk" >"$CONFIG/Tavrel.ini"
}

# While a modal window of tavrel is open, the tray menu still opens; then Enter closes the window.
# check_tray_then_close <window> <what>
check_tray_then_close() {
  click_window "$(tray_icon)" 1
  wait_for 5 popup_menu >/dev/null || fail "the tray menu is blocked while $2 is open"
  xdotool key Escape
  sleep 0.3
  xdotool windowfocus --sync "$1" key Return
  wait_for 5 bash -c "! xwininfo -id $1 2>/dev/null | grep -q IsViewable" || fail "Enter did not close $2"
}

# root_pixel <x> <y>: "r g b" of one pixel of the root window as it shows now.
root_pixel() {
  import -window root "$E2E_HOME/root-now.png" && pixel "$E2E_HOME/root-now.png" "$1" "$2"
}

# solid <file> <colour> [WxH]: a picture of one colour (200 x 150, tiled on the 1024 x 768 screen).
solid() { convert -size "${3:-200x150}" "xc:$2" -quality 95 "$1"; }

# The colours that solid pictures show on the root window, by name.
declare -A colours=([red]="255 0 0" [green]="0 255 0" [blue]="0 0 255" [white]="255 255 255")

# The name of the colour in the middle of the root window, or "other".
root_colour() {
  local got name
  got=$(root_pixel 512 300) || { echo none; return; }
  for name in "${!colours[@]}"; do
    near "$got" "${colours[$name]}" && { echo "$name"; return; }
  done
  echo "other"
}

# expect_root <what> <colour name>: waits up to 5 seconds for the root window to show the colour.
expect_root() {
  local seen="" end=$((SECONDS + 5))
  while ((SECONDS < end)); do
    seen=$(root_colour)
    [[ $seen == "$2" ]] && return 0
    sleep 0.2
  done
  fail "$1: the root window shows $seen, not $2"
}

# tray_click <button>: a click on the tray icon, late enough not to make a double click with the
# click before it.
tray_click() {
  sleep 0.5
  click_window "$(tray_icon)" "$1"
}

# Settings that make start-up ask "Default Settings Changed": the desktop tiles the user's own
# wallpaper (a small bitmap), which the settings file knows centred.
changed_default_settings() {
  convert -size 64x48 xc:'#3366cc' "BMP3:$PICS/own.bmp"
  mkdir -p "$CONFIG"
  printf '[Desktop]\nWallpaper=%s\nTileWallpaper=1\nWallpaperStyle=0\n' "$PICS/own.bmp" >"$CONFIG/Desktop.ini"
  printf '[Prefs]\nDefaultPaper=%s\nDefaultBMP=%s\nDefaultCaption=own.bmp (Default)\nDefaultTile=0\nDefaultStretch=0\n' \
    "$PICS/own.bmp" "$PICS/own.bmp" >"$CONFIG/Tavrel.ini"
}

# The start-up dialog, once it is visible.
restore_dialog() { xdotool search --onlyvisible --name '^Default Settings Changed' 2>/dev/null | head -n1; }
has_restore_dialog() { [[ -n "$(restore_dialog)" ]]; }

# The tray menu's items by position (the menu opens on the left button with the default options).
choose_tray_item() {
  local keys=()
  case "$1" in
    Next) keys=(Down) ;;
    Choose) keys=(Down Down Down) ;;
    Restore) keys=(Down Down Down Down) ;;
    Properties) keys=(Down Down Down Down Down) ;;
    About) keys=(Down Down Down Down Down Down) ;;
    Exit) keys=(Up) ;;
    *) fail "no tray menu item $1" ;;
  esac
  tray_click 1
  wait_for 5 popup_menu >/dev/null || fail "the tray menu did not open for $1"
  xdotool key --delay 50 "${keys[@]}" Return
}

# same_screen <picture>: the root window shows exactly the pixels of the picture.
same_screen() {
  import -window root "$E2E_HOME/now.png"
  [[ "$(compare -metric AE "$1" "$E2E_HOME/now.png" null: 2>&1)" == 0 ]]
}

# "Exit Tavrel" from the tray menu; fails unless Tavrel then exits with status 0.
exit_from_menu() {
  choose_tray_item Exit
  wait_exit
}
