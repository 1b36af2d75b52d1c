#!/usr/bin/env bash
# Choosing where pictures come from, as a new user does it: "Choose..." from the tray menu
# (cancelled, then with a picture from elsewhere), the folder typed into the folder box, the
# folder chooser, the box's list, the thumbnail's folder entries, and the shell actions reaching
# the desktop's programs: a default application that records what it is given, and a file
# manager on a private session bus.
# Usage: folder_choice.sh <tavrel> <session bus config> <fake file manager>
TAVREL=$1 BUS_CONFIG=$2 FILE_MANAGER=$3
source "$(dirname "$0")/lib.sh"

red="255 0 0" green="0 255 0" blue="0 0 255" cyan="0 255 255"

# Folders with names that a shell or a command line would take apart, and one that is not UTF-8
# (in the history from the settings file; it cannot be typed).
OWN="$PICS/own"
# (Qt's open dialog reads typed double quotes as quoting a list of names, so none in this one.)
ELSEWHERE="$PICS/-else where 'x'"
TYPED="$PICS/-typed \"q\" 'x'"
ODD="$PICS/caf"$'\xe9'
# Shown just like the one before it ("caf\uFFFD"), yet another folder.
ODD2="$PICS/caf"$'\xe8'
QUOTED="$PICS/say \"hi\""
mkdir -p "$OWN" "$ELSEWHERE" "$TYPED/sub" "$ODD" "$ODD2" "$QUOTED" "$CONFIG"
convert -size 640x480 xc:magenta -quality 95 "$QUOTED/say \"hi\".jpg"
convert -size 640x480 xc:red "BMP3:$OWN/red.bmp"
convert -size 640x480 xc:blue -quality 95 "$ELSEWHERE/-blue 'b'.jpg"
convert -size 640x480 xc:lime -quality 95 "$TYPED/a-green.jpg"
convert -size 640x480 xc:yellow -quality 95 "$TYPED/b-yellow.jpg"
convert -size 640x480 xc:cyan "BMP3:$TYPED/sub/cyan.bmp"
printf '[Desktop]\nWallpaper=%s\nTileWallpaper=0\nWallpaperStyle=0\n' "$OWN/red.bmp" >"$CONFIG/Desktop.ini"
# In sequence, so that a new folder's first picture is the one previewed.
printf '[Prefs]\nRandomize=0\nFolder0=%s\nFolder1=%s\nFolder2=%s\n' "$OWN" "$ODD" "$ODD2" >"$CONFIG/Tavrel.ini"

# The desktop's default application for pictures and folders records its arguments.
OPENED="$E2E_HOME/opened"
mkdir -p "$HOME/.local/share/applications" "$HOME/.config"
cat >"$E2E_HOME/recorder" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$#" >"$OPENED.part"
printf '%s' "\$1" >>"$OPENED.part"
mv "$OPENED.part" "$OPENED"
SCRIPT
chmod +x "$E2E_HOME/recorder"
printf '[Desktop Entry]\nType=Application\nName=Recorder\nExec=%s %%f\nMimeType=image/jpeg;inode/directory;\n' \
  "$E2E_HOME/recorder" >"$HOME/.local/share/applications/tavrel-recorder.desktop"
printf '[Default Applications]\nimage/jpeg=tavrel-recorder.desktop\ninode/directory=tavrel-recorder.desktop\n' \
  >"$HOME/.config/mimeapps.list"
# opened <path>: the recorder was started once, with exactly that path as its one argument.
opened() {
  wait_for 10 test -f "$OPENED" || fail "nothing was opened (expected $1)"
  local got
  got=$(cat "$OPENED"; echo .)
  rm -f "$OPENED"
  [[ "${got%.}" == "1"$'\n'"$1" ]] || fail "the desktop was handed '${got%.}', not '$1'"
}

# A private session bus with a file manager on it.
BUS_PID=""
FM_PID=""
stop_bus() {
  [[ -n "$FM_PID" ]] && kill "$FM_PID" 2>/dev/null
  [[ -n "$BUS_PID" ]] && kill "$BUS_PID" 2>/dev/null
  cleanup_e2e
}
trap stop_bus EXIT
bus=$(dbus-daemon --config-file="$BUS_CONFIG" --fork --print-address=1 --print-pid=1)
DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus")
BUS_PID=$(sed -n 2p <<<"$bus")
export DBUS_SESSION_BUS_ADDRESS
EXPLORED="$E2E_HOME/explored"
"$FILE_MANAGER" "$EXPLORED" >"$E2E_HOME/fm.out" 2>&1 &
FM_PID=$!
wait_for 10 grep -qs ready "$E2E_HOME/fm.out" || fail "the file manager did not start"

# file_url <path>: the URL that names the path, every byte but unreserved ones percent-encoded.
file_url() {
  local LC_ALL=C s=$1 out="file://" c i
  for ((i = 0; i < ${#s}; i++)); do
    c=${s:i:1}
    case $c in [A-Za-z0-9._~/-]) out+=$c ;; *) printf -v c '%%%02X' "'$c"; out+=$c ;; esac
  done
  echo "$out"
}
# explored <line>: the file manager received exactly that call last.
explored() {
  wait_for 10 test -s "$EXPLORED" || fail "the file manager was not asked to show anything"
  local got
  got=$(cat "$EXPLORED")
  : >"$EXPLORED"
  [[ "$got" == "$1" ]] || fail "the file manager was asked '$got', not '$1'"
}

open_dialog() { xdotool search --onlyvisible --name '^Open( |$)' 2>/dev/null | head -n1; }
# Types a name into the open dialog and confirms it; the first Enter may only close the name
# completion's list.
type_into_open_dialog() {
  xdotool windowfocus --sync "$(open_dialog)" type --delay 5 "$1"
  xdotool sleep 0.3 key Return sleep 0.3
  if [[ -n "$(open_dialog)" ]]; then xdotool key Return; fi
}
root_centre() {
  sleep 0.5
  import -window root "$E2E_HOME/root.png"
  pixel "$E2E_HOME/root.png" 512 384
}

start_tavrel
wait_for 10 has_tray_icon || fail "the tray icon did not appear"

# "Choose..." from the tray, cancelled: the preview (the user's own red wallpaper) is installed.
# The tray menu still opens while the dialog is up.
choose_tray_item Choose
wait_for 5 open_dialog >/dev/null || fail "Choose... did not open the open dialog"
click_window "$(tray_icon)" 1
wait_for 5 popup_menu >/dev/null || fail "the tray menu is blocked while the open dialog is up"
xdotool key Escape
sleep 0.3
xdotool windowfocus --sync "$(open_dialog)" key Escape
wait_for 5 bash -c '[[ -z "$(xdotool search --onlyvisible --name "^Open( |\$)")" ]]' ||
  fail "Esc did not close the open dialog"
got=$(root_centre)
near "$got" "$red" || fail "the cancelled Choose... did not install the preview (the root shows $got)"

# "Choose..." of a picture from anywhere, typed as its full name: previewed and installed.
choose_tray_item Choose
wait_for 5 open_dialog >/dev/null || fail "Choose... did not open the open dialog again"
type_into_open_dialog "$ELSEWHERE/-blue 'b'.jpg"
got=$(root_centre)
near "$got" "$blue" || fail "the chosen picture was not installed (the root shows $got)"

# The main window; the thumbnail shows the blue picture, the one blue area of the window.
choose_tray_item Properties
wait_for 5 main_window >/dev/null || fail "Properties... did not show the main window"
MAIN=$(main_window)
eval "$(xdotool getwindowgeometry --shell "$MAIN")"
import -window "$MAIN" "$E2E_HOME/window.png"
box=$(convert "$E2E_HOME/window.png" -fuzz 10% -fill black +opaque blue -format '%@' info:)
[[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || fail "no thumbnail found ($box)"
THUMB_X=$((X + BASH_REMATCH[3] + BASH_REMATCH[1] / 2)) THUMB_Y=$((Y + BASH_REMATCH[4] + BASH_REMATCH[2] / 2))
thumb_menu() { context_menu_item "$THUMB_X" "$THUMB_Y" "$1" "the thumbnail's menu"; }

# "Open Image in Shell": the picture file itself, in the desktop's program for it.
thumb_menu 5
opened "$ELSEWHERE/-blue 'b'.jpg"
# "Explore Current Folder": the folder box's text, the user's own wallpaper's folder, in the file
# manager.
thumb_menu 6
explored "ShowFolders $(file_url "$OWN")"
# The menu's folder entries follow its six items: the second and third are the folders that are
# not UTF-8 and show alike, each taken as its own bytes.
thumb_menu 8
thumb_menu 6
explored "ShowFolders $(file_url "$ODD")"
thumb_menu 9
thumb_menu 6
explored "ShowFolders $(file_url "$ODD2")"

# thumbnail <colour> <what>: the thumbnail on the Preview page shows a picture of that colour;
# back on the Settings page afterwards.
thumbnail() {
  local got
  xdotool windowfocus --sync "$MAIN" key ctrl+Tab sleep 0.5
  import -window root "$E2E_HOME/shown.png"
  got=$(pixel "$E2E_HOME/shown.png" "$THUMB_X" "$THUMB_Y")
  near "$got" "$1" || fail "$2: the thumbnail shows ($got), not ($1)"
  xdotool key ctrl+Tab sleep 0.3
}

# The Settings page. Its folder box's text field is the page's largest white area.
xdotool windowfocus --sync "$MAIN" key ctrl+Tab sleep 0.3
eval "$(xdotool getwindowgeometry --shell "$MAIN")"
import -window "$MAIN" "$E2E_HOME/window.png"
box=$(convert "$E2E_HOME/window.png" -fill black +opaque white -define connected-components:verbose=true \
  -connected-components 4 null: | awk '/srgb\(255,255,255\)/ {print $4, $2}' | sort -rn | head -n1)
[[ $box =~ ([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || fail "no folder box found ($box)"
BOX_X=$((X + BASH_REMATCH[3] + BASH_REMATCH[1] / 2)) BOX_Y=$((Y + BASH_REMATCH[4] + BASH_REMATCH[2] / 2))
# folder_box <button>: a click into the folder box.
folder_box() { xdotool mousemove "$BOX_X" "$BOX_Y" sleep 0.1 click "$1" sleep 0.2; }

# A folder typed into the box is taken at the keystroke that completes it, and its first picture
# is previewed.
folder_box 1
xdotool key ctrl+a type --delay 20 "$TYPED"
thumbnail "$green" "the typed folder"
# The folder box's menu (a right click): "Open Folder", "Explore Folder", "Browse...".
folder_menu() {
  folder_box 3
  wait_for 5 popup_menu >/dev/null || fail "the folder box's menu did not open"
  xdotool key --delay 50 $(printf 'Down %.0s' $(seq "$1")) Return
}
folder_menu 1
opened "$TYPED"
folder_menu 2
explored "ShowFolders $(file_url "$TYPED")"

# "Browse...": the folder chooser, modal to the main window only.
chooser() { xdotool search --onlyvisible --name '^Choose Wallpaper Directory' 2>/dev/null | head -n1; }
folder_menu 3
wait_for 5 chooser >/dev/null || fail "Browse... did not open the folder chooser"
CHOOSER=$(chooser)
got=$(xprop -id "$CHOOSER" _NET_WM_NAME)
[[ "$got" == '_NET_WM_NAME(UTF8_STRING) = "Choose Wallpaper Directory"' ]] || fail "the folder chooser's title: $got"
# No title-bar buttons: moving (0x4) only; a border (0x2) and a title (0x8).
got=$(xprop -id "$CHOOSER" _MOTIF_WM_HINTS)
[[ "$got" == "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x4, 0xa, 0x0, 0x0" ]] || fail "the folder chooser asks for $got"
eval "$(xdotool getwindowgeometry --shell "$CHOOSER")"
[[ "$X $Y $WIDTH $HEIGHT" == "253 196 350 240" ]] || fail "the folder chooser is at $X,$Y, ${WIDTH}x$HEIGHT"
click_window "$(tray_icon)" 1
wait_for 5 popup_menu >/dev/null || fail "the tray menu is blocked while the folder chooser is up"
xdotool key Escape
sleep 0.3
xdotool windowfocus --sync "$CHOOSER" key Escape
wait_for 5 bash -c '[[ -z "$(xdotool search --onlyvisible --name "^Choose Wallpaper Directory")" ]]' ||
  fail "Esc did not close the folder chooser"
# Again: the directory list (before Select, which has the focus), its last entry "sub" opened,
# then Select.
folder_menu 3
wait_for 5 chooser >/dev/null || fail "Browse... did not open the folder chooser again"
xdotool windowfocus --sync "$(chooser)" key --delay 100 shift+Tab End Return Tab Return
wait_for 5 bash -c '[[ -z "$(xdotool search --onlyvisible --name "^Choose Wallpaper Directory")" ]]' ||
  fail "Select did not close the folder chooser"
thumbnail "$cyan" "the chosen folder"

# The folder box's list holds the history, the newest ("sub") first: Down picks the next entry,
# the typed folder.
folder_box 1
xdotool key Down
thumbnail "$green" "the folder picked from the box's list"

# The thumbnail's menu lists the history after its fixed items, newest first: its second entry
# is "sub" again.
xdotool windowfocus --sync "$MAIN" key ctrl+Tab
thumb_menu 8
sleep 0.5
import -window root "$E2E_HOME/shown.png"
got=$(pixel "$E2E_HOME/shown.png" "$THUMB_X" "$THUMB_Y")
near "$got" "$cyan" || fail "the folder picked from the menu: the thumbnail shows ($got)"

# The history, as the exit saves it.
choose_tray_item Exit
wait_exit
INI="$CONFIG/Tavrel.ini"
[[ "$(ini_value "$INI" Folder)" == "$TYPED/sub" ]] || fail "the picture folder is $(ini_value "$INI" Folder)"
# Newest first: "sub" (picked again from the menu), the typed folder (picked from the list),
# then every folder the typing went through, one character at a time, and the two of the
# settings file.
on_the_way=()
for ((i = 1; i < ${#TYPED}; i++)); do
  [[ -d "${TYPED:0:i}" ]] && on_the_way=("${TYPED:0:i}" "${on_the_way[@]}")
done
newest=("$TYPED/sub" "$TYPED" "${on_the_way[@]}" "$ODD2" "$ODD" "$OWN")
expected=$(printf '%s|' "${newest[@]:0:12}")
history=""
for i in $(seq 0 12); do grep -q "^Folder$i=" "$INI" && history+="$(ini_value "$INI" "Folder$i")|"; done
[[ "$history" == "$expected" ]] || fail "the saved history is $history, not $expected"

# Again, with a folder added to the end of that history that is not there yet. Picked from the
# box's list it is refused; once it is there, picking it again, the entry the box already shows,
# takes it.
LATER="$PICS/later"
last=$(grep -c '^Folder[0-9]' "$INI")
sed -i "/^Folder$((last - 1))=/a Folder$last=$LATER" "$INI"
start_tavrel
wait_for 10 has_tray_icon || fail "the tray icon did not appear after the restart"
choose_tray_item Properties
wait_for 5 main_window >/dev/null || fail "Properties... did not show the main window again"
MAIN=$(main_window)
xdotool windowfocus --sync "$MAIN" key ctrl+Tab sleep 0.3
folder_box 1
xdotool key F4 sleep 0.3 key End sleep 0.2 key Return sleep 0.3
thumbnail "$cyan" "the missing folder picked"
mkdir -p "$LATER"
convert -size 640x480 xc:white "BMP3:$LATER/white.bmp"
folder_box 1
xdotool key F4 sleep 0.3 key Return sleep 0.3
thumbnail "255 255 255" "the folder picked again once it is there"

# A pixel of the centred picture that the main window leaves free.
beside_window() {
  sleep 0.5
  import -window root "$E2E_HOME/root.png"
  pixel "$E2E_HOME/root.png" 220 160
}
# "Choose..." of a picture whose name holds double quotes, typed; then another picture; then
# "Choose..." again, confirming the name it shows: the same picture, not a part of its name.
choose_tray_item Choose
wait_for 5 open_dialog >/dev/null || fail "Choose... did not open the open dialog"
type_into_open_dialog "$QUOTED/say \"hi\".jpg"
got=$(beside_window)
near "$got" "255 0 255" || fail "the picture named with quotes was not installed (the root shows $got)"
choose_tray_item Next
got=$(beside_window)
near "$got" "255 0 255" && fail "Next did not install another picture"
choose_tray_item Choose
wait_for 5 open_dialog >/dev/null || fail "Choose... did not open the open dialog again"
xdotool windowfocus --sync "$(open_dialog)" sleep 0.3 key Return
got=$(beside_window)
near "$got" "255 0 255" || fail "the remembered name with quotes did not come back whole (the root shows $got)"
choose_tray_item Exit
wait_exit

echo PASS
