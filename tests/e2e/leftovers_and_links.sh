#!/usr/bin/env bash
# What a Tavrel killed while saving left behind goes at the next start, and only that; a
# Tavrel.ini and a Desktop.ini that a dotfile manager links in are written at their targets and
# stay links.
TAVREL=$1
source "$(dirname "$0")/lib.sh"

DOTS="$E2E_HOME/dotfiles"
mkdir -p "$CONFIG" "$DATA" "$DOTS"
printf '[Prefs]\nMinutes=7\n' >"$DOTS/Tavrel.ini"
printf '[Desktop]\nWallpaper=\nTileWallpaper=0\nWallpaperStyle=0\n' >"$DOTS/Desktop.ini"
ln -s "$DOTS/Tavrel.ini" "$CONFIG/Tavrel.ini"
ln -s ../../../dotfiles/Desktop.ini "$CONFIG/Desktop.ini"
[[ -f "$CONFIG/Desktop.ini" ]] || fail "the relative link does not reach its target"

# Temporary files of saves that a SIGKILL cut short, beside each file Tavrel replaces ...
stale=("$DOTS/Tavrel.ini.new-Ab12Cd" "$DOTS/Desktop.ini.new-x9Y8z7" "$DATA/\$Preview.bmp.new-Qw3Er5"
       "$DATA/\$Install.bmp.new-0aB1c2" "$CONFIG/Desktop.ini.seed.new-Zz9Zz9")
for f in "${stale[@]}"; do printf '[Prefs]\nhalf' >"$f"; done
# ... and the user's own files, which stay.
kept=("$DOTS/Tavrel.ini.backup" "$CONFIG/Tavrel.ini.Ab12Cd" "$DOTS/notes.new-Ab12Cd")
for f in "${kept[@]}"; do echo mine >"$f"; done

start_tavrel
wait_for 10 has_tray_icon || fail "the tray icon did not appear"
for f in "${stale[@]}"; do [[ ! -e "$f" ]] || fail "the stale $(basename "$f") is still there"; done
for f in "${kept[@]}"; do [[ "$(cat "$f")" == mine ]] || fail "the user's $(basename "$f") was touched"; done
stop_tavrel TERM

for f in "$CONFIG/Tavrel.ini" "$CONFIG/Desktop.ini"; do
  [[ -L "$f" ]] || fail "$(basename "$f") is no longer a link"
done
[[ "$(ini_value "$DOTS/Tavrel.ini" Minutes)" == 7 ]] || fail "the saved settings lost Minutes"
[[ -n "$(ini_value "$DOTS/Tavrel.ini" ExitRestore)" ]] || fail "the exit did not save the settings at the link's target"
leftover=$(find "$CONFIG" "$DATA" "$DOTS" -name '*.new-*' ! -name 'notes.new-Ab12Cd')
[[ -z "$leftover" ]] || fail "temporary files stayed: $leftover"
echo "PASS"
