#!/usr/bin/env bash
# KDE Plasma 5.27 (a real plasmashell on the Xvfb, with openbox, kded5 and kactivitymanagerd on a
# private session bus, software rendering): a new user whose desktop shows Plasma's default
# picture, for which Plasma writes no "Image". After (a) a start and exit, (b) "Next" and exit,
# (c) "Restore Default", (d) SIGTERM, the desktop containments' wallpaper plugin, Image and
# FillMode in plasma-org.kde.plasma.desktop-appletsrc and the screen are what they were before
# (an absent FillMode may come back as Plasma's default 2).
# Plasma rewrites other keys of that file by itself, so only those are compared. Then (e) the
# user's own picture, chosen in Plasma's settings, comes back as exactly as Plasma's default did. Tavrel's tray
# icon is an item of Plasma's own tray; the test activates it over the bus, as Plasma's tray does.
TAVREL=$1
source "$(dirname "$0")/lib.sh"

export XDG_RUNTIME_DIR=$E2E_HOME/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"
export LIBGL_ALWAYS_SOFTWARE=1 QT_QUICK_BACKEND=software QT_QPA_PLATFORM=xcb
export XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true KDE_SESSION_VERSION=5
appletsrc=$HOME/.config/plasma-org.kde.plasma.desktop-appletsrc
# A private session bus that starts Plasma's services on demand. What it starts writes to its log,
# never to the test's output, and ends with it.
dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$E2E_HOME/bus-address" 4>"$E2E_HOME/bus-pid" \
  >"$E2E_HOME/bus.log" 2>&1 </dev/null
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$E2E_HOME/bus-address")
export DBUS_SESSION_BUS_ADDRESS
bus_pid=$(head -n1 "$E2E_HOME/bus-pid")
pids=()
end_session() {
  kill "${pids[@]}" 2>/dev/null || true
  pkill -TERM -P "$bus_pid" 2>/dev/null || true
  kill "$bus_pid" 2>/dev/null || true
}
trap 'end_session; cleanup_e2e' EXIT
kactivitymanagerd >"$E2E_HOME/kamd.log" 2>&1 &
pids+=($!)
kded5 >"$E2E_HOME/kded.log" 2>&1 &
pids+=($!)
plasmashell --no-respawn >"$E2E_HOME/plasma.log" 2>&1 &
pids+=($!)

on_bus() { dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.ListNames | grep -o "\"$1[^\"]*\"" | tr -d '"' | head -n1; }
has_name() { [[ -n $(on_bus "$1") ]]; }
wait_for 60 has_name org.kde.plasmashell || { tail -20 "$E2E_HOME/plasma.log" >&2; fail "plasmashell did not start"; }

# The state: per desktop containment (plugin=org.kde.plasma.folder) its wallpaperplugin, and its
# picture plugin's Image and FillMode, "-" for an absent key.
state() {
  awk '
    /^\[/ { section = $0; next }
    { split($0, kv, "="); key = kv[1]; value = substr($0, length(key) + 2) }
    section ~ /^\[Containments\]\[[0-9]+\]$/ { c = section; gsub(/[^0-9]/, "", c); values[c, key] = value; containments[c] = 1 }
    section ~ /^\[Containments\]\[[0-9]+\]\[Wallpaper\]\[org\.kde\.image\]\[General\]$/ {
      c = section; sub(/^\[Containments\]\[/, "", c); sub(/\].*/, "", c); image[c, key] = value; has[c, key] = 1 }
    END {
      for (c in containments) if (values[c, "plugin"] == "org.kde.plasma.folder")
        printf "%s plugin=%s Image=%s FillMode=%s\n", c, values[c, "wallpaperplugin"],
          ((c, "Image") in has) ? image[c, "Image"] : "-", ((c, "FillMode") in has) ? image[c, "FillMode"] : "-"
    }' "$appletsrc" 2>/dev/null | sort
}
# The screen above Plasma's panel (its clock changes by itself).
shot() { import -window root -crop 1024x700+0+0 +repage "$E2E_HOME/$1.png"; }
differing() { compare -metric AE -fuzz 2% "$E2E_HOME/before.png" "$E2E_HOME/now.png" null: 2>&1 || true; }
same_screen() { shot now && [[ $(differing) == 0 ]]; }
# Plasma's scripting cannot remove a key: a FillMode that was absent may come back as Plasma's
# default for it, 2, which shows the same (the screen tells). The Image, absent for Plasma's
# default picture, must be absent again.
users_back() {
  local now
  now=$(state)
  [[ $now == "$before" || $now == "${before//FillMode=-/FillMode=2}" ]] && same_screen
}
expect_users() { wait_for 20 users_back || fail "$1: the desktop holds '$(state)', not '$before'; the screen differs by $(differing) pixels"; }

# Plasma has drawn its default picture once two screenshots a moment apart agree and show it.
drawn() {
  shot before && sleep 0.5 && shot now && [[ $(differing) == 0 ]] &&
    [[ $(convert "$E2E_HOME/now.png" -format '%[fx:standard_deviation > 0.05]' info:) == 1 ]]
}
wait_for 60 test -s "$appletsrc" || fail "plasmashell wrote no $appletsrc"
wait_for 60 drawn || fail "plasmashell did not draw its wallpaper"
before=$(state)
[[ -n $before && $before != *Image=[!-]* ]] || fail "not a new user's desktop: '$before'"
shot before

# Tavrel's own folder, of solid pictures of one colour.
mkdir -p "$E2E_HOME/tavrels" "$CONFIG"
solid "$E2E_HOME/tavrels/a.jpg" red 64x48
solid "$E2E_HOME/tavrels/b.jpg" red 64x48
printf '[Prefs]\nFolder=%s\nRandomize=0\n' "$E2E_HOME/tavrels" >"$CONFIG/Tavrel.ini"

# Tavrel's item of Plasma's tray, as registered with the tray's watcher ("service" or
# "service/path").
tray_item() {
  local item pid
  for item in $(dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
      org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher string:RegisteredStatusNotifierItems 2>/dev/null |
      grep -o '"[^"]*"' | tr -d '"'); do
    pid=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetConnectionUnixProcessID \
      string:"${item%%/*}" 2>/dev/null | awk '/uint32/ {print $2}')
    [[ $pid == "$TAVREL_PID" ]] && { echo "$item"; return 0; }
  done
  return 1
}
run() {
  start_tavrel
  wait_for 20 tray_item >/dev/null || fail "$1: Tavrel's tray item did not appear"
}
# A right click on the tray item opens Tavrel's menu, whose items are chosen with the keyboard.
tray_menu() {
  local item path=/StatusNotifierItem
  item=$(tray_item) || fail "Tavrel's tray item has gone"
  [[ $item == */* ]] && path=/${item#*/}
  dbus-send --session --type=method_call --dest="${item%%/*}" "$path" org.kde.StatusNotifierItem.ContextMenu int32:500 int32:400
  wait_for 5 popup_menu >/dev/null || fail "the tray menu did not open"
  xdotool key --delay 50 "$@" Return
}
shows_red() { near "$(root_pixel 512 350)" "255 0 0"; }
tavrels_shown() {
  tray_menu Down
  wait_for 20 shows_red || fail "$1: Tavrel's picture did not show"
}
exit_tavrel() {
  tray_menu Up
  wait_exit
}

# (a) A start and exit without a change.
run a
wait_for 10 test -f "$DATA/Desktop.snapshot" || fail "a: no snapshot was taken"
exit_tavrel
expect_users a

# (b) "Next" and exit.
run b
tavrels_shown b
exit_tavrel
expect_users b

# (c) "Restore Default", then exit.
run c
tavrels_shown c
tray_menu Down Down Down Down
expect_users c
exit_tavrel
expect_users "c, after exit"

# (d) SIGTERM.
run d
tavrels_shown d
stop_tavrel TERM
expect_users d

# The user chooses a picture of their own in Plasma's settings, scaled (FillMode 1), which
# writes both keys of every desktop; at the next start Tavrel takes it as the user's new choice.
mkdir -p "$E2E_HOME/my pictures"
convert -size 160x90 xc:'#2040c0' -fill '#f0d000' -draw 'rectangle 0,0 79,44' "$E2E_HOME/my pictures/sky one.png"
dbus-send --session --print-reply --dest=org.kde.plasmashell /PlasmaShell org.kde.PlasmaShell.evaluateScript string:"
  var all = desktops();
  for (var i = 0; i < all.length; i++) {
    all[i].currentConfigGroup = ['Wallpaper', 'org.kde.image', 'General'];
    all[i].writeConfig('Image', 'file://$E2E_HOME/my pictures/sky one.png');
    all[i].writeConfig('FillMode', 1);
  }" >/dev/null
mine() { [[ $(state) == *"Image=file://$E2E_HOME/my pictures/sky one.png FillMode=1"* ]]; }
wait_for 20 mine || fail "Plasma did not take the user's picture: '$(state)'"
wait_for 30 drawn || fail "plasmashell did not draw the user's picture"
before=$(state)
shot before
run e
tavrels_shown e
exit_tavrel
expect_users e
echo "PASS"
