#!/usr/bin/env bash
# Tavrel on a StatusNotifierItem tray: the test's own watcher and host on a private session bus,
# with trayer (an XEmbed tray) on the same screen. The watcher comes after Tavrel and is
# restarted: each time the item registers again, and the XEmbed icon is there exactly while no
# watcher is. The host's calls: the menu's layout (the tray menu's entries), its entries clicked,
# the Start/Stop caption following the timer, Activate as the switching click whatever "Swap
# icon clicks" says, ContextMenu showing the menu at the host's point, and the icon read while a
# 24-megapixel picture is previewed showing the busy mark.
TAVREL=$1 SNI_HOST=$2 BUS_CONFIG=$3
source "$(dirname "$0")/lib.sh"

dbus-daemon --config-file="$BUS_CONFIG" --fork --print-address=3 --print-pid=4 \
  3>"$E2E_HOME/bus-address" 4>"$E2E_HOME/bus-pid"
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$E2E_HOME/bus-address")
export DBUS_SESSION_BUS_ADDRESS
BUS_PID=$(head -n1 "$E2E_HOME/bus-pid")
WATCHER_PID=""
LOG="$E2E_HOME/watcher.log"
trap '[[ -n "$WATCHER_PID" ]] && kill "$WATCHER_PID" 2>/dev/null; kill "$BUS_PID" 2>/dev/null; cleanup_e2e' EXIT

start_watcher() {
  "$SNI_HOST" watcher "$LOG" 2>>"$E2E_HOME/watcher.err" &
  WATCHER_PID=$!
}
stop_watcher() {
  kill "$WATCHER_PID"
  wait "$WATCHER_PID" 2>/dev/null || true
  WATCHER_PID=""
}
# registrations <n>: whether the watcher's log holds n registrations and the host has shown them.
registrations() { (($(cat "$LOG" 2>/dev/null | grep -c '^shown ') >= $1)); }
item() { sed -n 's/^registered //p' "$LOG" | tail -n1; }
call() { "$SNI_HOST" call "$(item)" "$@"; }
no_tray_icon() { [[ -z "$(tray_icon)" ]]; }
logged() { grep -qx -- "$1" "$LOG"; }
menu_entries() {
  call layout | paste -sd '|'
}

walk_folder_and_own_wallpaper

# No watcher yet: the XEmbed icon.
start_tavrel
wait_for 10 has_tray_icon || fail "without a watcher the XEmbed icon did not appear"

for round in 1 2; do
  start_watcher
  wait_for 10 registrations "$round" || fail "round $round: the item did not register with the watcher"
  wait_for 5 no_tray_icon || fail "round $round: the XEmbed icon stayed beside the StatusNotifierItem"
  grep -qx 'menu /MenuBar' "$LOG" || fail "the item names no menu: $(cat "$LOG")"

  # The host's menu is the tray menu, without a default item.
  expected='Next|Start Timer|Choose...|Restore Default|-|Properties...|About...|Exit Tavrel'
  [[ $(menu_entries) == "$expected" ]] || fail "round $round: the D-Bus menu is $(menu_entries)"
  [[ $(call about-to-show) == false ]] || fail "AboutToShow asks for an update"

  # Start Timer from the host's menu: the caption follows without the host asking.
  call event "Start Timer" || fail "the menu's Start Timer could not be clicked"
  wait_for 5 grep -q ' Stop Timer$' "$LOG" || fail "no ItemsPropertiesUpdated with Stop Timer: $(cat "$LOG")"
  [[ $(menu_entries) == "${expected/Start Timer/Stop Timer}" ]] || fail "after Start Timer the menu is $(menu_entries)"
  call event "Stop Timer"
  wait_for 5 bash -c "[[ \$('$SNI_HOST' call '$(item)' layout | sed -n 2p) == 'Start Timer' ]]" ||
    fail "after Stop Timer the menu is $(menu_entries)"

  # Activate is the switching click, though "Swap icon clicks" is checked (the default): the
  # preview (start-up previewed b.bmp, green) comes, then the user's own wallpaper (white) back.
  call activate 0 0
  expect_root "round $round: Activate with the own wallpaper shown" green
  [[ $(call tooltip) == "$PICS/walk/b.bmp (200 x 150)" ]] || fail "the item's tip is $(call tooltip)"
  call activate 0 0
  expect_root "round $round: Activate with Tavrel's wallpaper shown" white

  # ContextMenu: Tavrel shows the menu itself at the host's point.
  call context-menu 300 200
  wait_for 5 popup_menu >/dev/null || fail "ContextMenu showed no menu"
  eval "$(xdotool getwindowgeometry --shell "$(popup_menu)")"
  ((X == 300 && Y == 200)) || fail "the menu opened at $X,$Y, not at the host's 300,200"
  xdotool key Escape
  wait_for 5 bash -c '! xdotool search --onlyvisible --class tavrel >/dev/null' ||
    fail "Escape did not close the menu"

  # The watcher goes: the XEmbed icon comes back.
  stop_watcher
  wait_for 10 has_tray_icon || fail "round $round: no XEmbed icon after the watcher went"
done

# "Next" from the host's menu previews a 24-megapixel JPEG (with two-pass quantisation, -colors
# 256, so that it takes a while) and installs it; the host reads the icon at each NewIcon.
start_watcher
wait_for 10 registrations 3 || fail "the third watcher got no registration"
call event "Exit Tavrel"
wait_exit
mkdir -p "$PICS/busy"
convert -size 6000x4000 gradient:red-blue -quality 85 "$PICS/busy/big.jpg"
printf '[Prefs]\nFolder=%s\nRandomize=0\n' "$PICS/busy" >"$CONFIG/Tavrel.ini"
rm -f "$DATA/\$Install.bmp"
start_tavrel -colors 256
# The watcher was there first this time.
wait_for 20 registrations 4 || fail "Tavrel started with the watcher there did not register"
no_tray_icon || fail "an XEmbed icon beside the StatusNotifierItem at start"
grep -q '^first-icon red=0 yellow=0' "$LOG" || fail "the first icon shows a busy mark"
marks_before=$(grep -c '^icon ' "$LOG")
call event Next
wait_for 30 test -e "$DATA/\$Install.bmp" || fail "Next did not install the big picture"
sleep 0.5
tail -n +"$((marks_before + 1))" <(grep '^icon ' "$LOG") >"$E2E_HOME/reads"
grep -Eq '^icon red=([89]|[1-9][0-9])' "$E2E_HOME/reads" ||
  fail "no icon read during the preview showed the red mark: $(cat "$E2E_HOME/reads")"
grep -Eq '^icon red=0 yellow=([89]|[1-9][0-9])' "$E2E_HOME/reads" ||
  fail "no icon read during the install showed the yellow mark: $(cat "$E2E_HOME/reads")"
tail -n1 "$E2E_HOME/reads" | grep -q '^icon red=0 yellow=0' || fail "the icon stayed busy: $(cat "$E2E_HOME/reads")"
sed 's/^/  /' "$E2E_HOME/reads"
call event "Exit Tavrel"
wait_exit
echo "PASS"
