#!/usr/bin/env bash
# The tray host goes away under a running Tavrel and comes back, twice: Tavrel keeps running, its
# icon embeds in each new host, and the menu of the new icon works.
TAVREL=$1
source "$(dirname "$0")/lib.sh"

solid "$PICS/a.jpg" red
solid "$PICS/b.jpg" lime
mkdir -p "$CONFIG"
printf '[Prefs]\nFolder=%s\nRandomize=0\n' "$PICS" >"$CONFIG/Tavrel.ini"
start_tavrel
wait_for 10 has_tray_icon || fail "the tray icon did not appear"

tray=${TAVREL_TRAYER_PID:?started by with-xvfb.sh --tray}
trap 'kill "$tray" 2>/dev/null || true; cleanup_e2e' EXIT
for round in 1 2; do
  kill "$tray"
  wait_for 5 bash -c '! xwininfo -root -tree | grep -q "\"panel\""' || fail "round $round: trayer did not stop"
  sleep 1
  kill -0 "$TAVREL_PID" || fail "round $round: Tavrel ended with its tray host: $(cat "$E2E_HOME/tavrel.log")"
  trayer --edge bottom --align right --widthtype request --height 32 >/dev/null 2>&1 &
  tray=$!
  wait_for 10 has_tray_icon || fail "round $round: the icon did not embed in the new tray host"
  # "Next" from the new icon's menu installs the next picture: start-up previewed b.jpg, so
  # a.jpg, then b.jpg.
  click_window "$(tray_icon)" 1
  wait_for 5 popup_menu >/dev/null || fail "round $round: the new icon's menu did not open"
  xdotool key --delay 50 Down Return
  expect_root "round $round: Next from the new icon" "$([[ $round -eq 1 ]] && echo red || echo green)"
done
choose_tray_item Exit
wait_exit
echo "PASS"
