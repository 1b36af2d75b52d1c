#!/usr/bin/env bash
# A folder of 100,000 pictures: "Next", the 1-second timer and "Choose..." work through it, and
# Tavrel answers its tray menu all the while.
TAVREL=$1
source "$(dirname "$0")/lib.sh"

big=$PICS/big
mkdir -p "$big"
solid "$PICS/red.jpg" red 64x48
solid "$PICS/blue.jpg" blue 64x48
# Links to two pictures, alternating, so that every step of the sequence shows another colour.
perl -e 'for my $i (0 .. 99999) { link($i % 2 ? $ARGV[1] : $ARGV[0], sprintf("%s/p%06d.jpg", $ARGV[2], $i)) or die "$!" }' \
  "$PICS/red.jpg" "$PICS/blue.jpg" "$big"
[[ $(find "$big" -name '*.jpg' | wc -l) -eq 100000 ]] || fail "the folder was not made"
mkdir -p "$CONFIG"
printf '[Prefs]\nFolder=%s\nRandomize=0\n' "$big" >"$CONFIG/Tavrel.ini"

start_tavrel
wait_for 20 has_tray_icon || fail "the tray icon did not appear"
# Start-up previewed p000001 (blue): "Next" installs p000002 (red), then p000003 (blue).
for want in red blue red; do
  choose_tray_item Next
  expect_root "Next in the big folder" "$want"
done

# "Choose...": the open dialog lists the folder; Esc closes it and the preview is installed.
open_dialog() { xdotool search --onlyvisible --name '^Open( |$)' 2>/dev/null | head -n1; }
choose_tray_item Choose
wait_for 20 open_dialog >/dev/null || fail "Choose... did not open the open dialog"
sleep 1
xdotool windowfocus --sync "$(open_dialog)" key Escape
wait_for 20 bash -c '[[ -z "$(xdotool search --onlyvisible --name "^Open( |\$)")" ]]' || fail "the open dialog did not close"

# A 1-second timer from start-up goes on through the folder, one colour after the other.
stop_tavrel TERM
printf '[Prefs]\nFolder=%s\nRandomize=0\nAutoTimer=1\nHours=0\nMinutes=0\nSeconds=1\n' "$big" >"$CONFIG/Tavrel.ini"
start_tavrel
wait_for 20 has_tray_icon || fail "the tray icon did not appear for the timer"
declare -A seen=()
for ((i = 0; i < 12; i++)); do
  seen[$(root_colour)]=1
  sleep 0.3
done
[[ -n ${seen[red]:-} && -n ${seen[blue]:-} ]] || fail "the timer did not go on through the folder (seen: ${!seen[*]})"
click_window "$(tray_icon)" 1
wait_for 5 popup_menu >/dev/null || fail "the tray menu did not open while the timer runs"
xdotool key Escape
stop_tavrel TERM
echo "PASS"
