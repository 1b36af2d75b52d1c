#!/usr/bin/env bash
# A new user on a plain X11 desktop, whose wallpaper another setter put on the root window:
# Tavrel keeps a picture of it in its data folder, and the first picture folder is then the
# user's pictures folder (as xdg-user-dir names it), not that data folder.
TAVREL=$1
source "$(dirname "$0")/lib.sh"

OWN="$PICS/own"
mkdir -p "$OWN" "$HOME/.config" "$HOME/My Pictures"
solid "$OWN/own.png" white
hsetroot -tile "$OWN/own.png" >/dev/null
solid "$HOME/My Pictures/a.jpg" red
solid "$HOME/My Pictures/b.jpg" green
printf 'XDG_PICTURES_DIR="$HOME/My Pictures"\n' >"$HOME/.config/user-dirs.dirs"
mkdir -p "$CONFIG"
printf '[Prefs]\nRandomize=0\n' >"$CONFIG/Tavrel.ini"

start_tavrel
wait_for 10 has_tray_icon || fail "the tray icon did not appear"
# The first "Next" installs a picture of the pictures folder (the start previewed b.jpg, the
# second; the next in sequence wraps to a.jpg), not the desktop's own picture again.
choose_tray_item Next
expect_root "the first Next" red
exit_from_menu
INI="$CONFIG/Tavrel.ini"
[[ "$(ini_value "$INI" Folder)" == "$HOME/My Pictures" ]] || fail "the first folder is $(ini_value "$INI" Folder)"
[[ "$(ini_value "$INI" DefaultPaper)" == "$DATA/"* ]] || fail "the user's wallpaper is $(ini_value "$INI" DefaultPaper), not Tavrel's picture of it"
echo PASS
