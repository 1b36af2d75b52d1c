#!/usr/bin/env bash
# Damaged and hostile pictures through the real binary: a folder of pictures that are empty,
# random, cut short, of enormous dimensions, of another type than their name says, or no
# pictures at all (a folder, a named pipe, a socket, a dangling link, an unreadable file), among
# good pictures whose names hold spaces, quotes, a line break, a leading "-" and bytes that are
# not UTF-8. "Next" walks through all of them: the good ones show, the others are passed over in
# silence (no box), Tavrel neither hangs nor grows, and no picture is changed. Then a folder with
# such a name, and a folder whose pictures vanish and change all the time under a 1-second timer.
TAVREL=$1
source "$(dirname "$0")/lib.sh"

as_ordinary_user
start() {
  "${as_user[@]}" env HOME="$HOME" "$TAVREL" >"$E2E_HOME/tavrel.log" 2>&1 &
  TAVREL_PID=$!
}
colours+=([yellow]="255 255 0" [cyan]="0 255 255")

dir=$PICS/hostile
mkdir -p "$dir"
# Good pictures with hard names, one colour each.
declare -A good=(
  ["$dir/a space.jpg"]=red
  ["$dir/b'quote\"s.bmp"]=green
  ["$dir/"$'c\nline break.jpg']=blue
  ["$dir/-d dash.BMP"]=white
  ["$dir/"$'e\xff\xfe not UTF-8.jpg']=yellow
)
for f in "${!good[@]}"; do
  rgb=(${colours[${good[$f]}]})
  colour="rgb(${rgb[0]},${rgb[1]},${rgb[2]})"
  [[ $f == *.jpg ]] && solid "$f" "$colour" || convert -size 200x150 "xc:$colour" "BMP3:$f"
done
# The others.
: >"$dir/empty.jpg"
: >"$dir/empty.bmp"
head -c 4096 /dev/urandom >"$dir/random.jpg"
head -c 4096 /dev/urandom >"$dir/random.bmp"
convert -size 800x600 gradient:cyan-cyan -quality 90 "$PICS/whole.jpg"
head -c $(($(stat -c %s "$PICS/whole.jpg") / 2)) "$PICS/whole.jpg" >"$dir/cut short.jpg"
convert -size 400x300 xc:cyan "BMP3:$PICS/whole.bmp"
head -c $(($(stat -c %s "$PICS/whole.bmp") / 2)) "$PICS/whole.bmp" >"$dir/cut short.bmp"
# A 65000 x 65000 JPEG: a small baseline JPEG whose frame header claims that size.
convert -size 16x16 xc:cyan -quality 90 "$dir/enormous.jpg"
sof=$(LC_ALL=C grep -obUaP '\xFF\xC0' "$dir/enormous.jpg" | head -n1 | cut -d: -f1)
printf '\xfd\xe8\xfd\xe8' | dd of="$dir/enormous.jpg" bs=1 seek=$((sof + 5)) conv=notrunc status=none
# A BMP claiming 65536 x 32768 pixels (2^31) of 24 bits, with 100 bytes of them.
{
  printf 'BM\x00\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00'
  printf '\x28\x00\x00\x00\x00\x00\x01\x00\x00\x80\x00\x00\x01\x00\x18\x00'
  head -c 24 /dev/zero
  head -c 100 /dev/urandom
} >"$dir/enormous.bmp"
convert -size 64x48 xc:cyan "$dir/png named.jpg"
convert -size 64x48 xc:cyan "GIF:$dir/gif named.bmp"
echo "not a picture" >"$dir/text named.bmp"
cp "$PICS/whole.jpg" "$dir/jpeg named.bmp"
mkdir "$dir/folder.jpg"
mkfifo "$dir/pipe.bmp"
perl -MIO::Socket::UNIX -e 'IO::Socket::UNIX->new(Local => $ARGV[0], Listen => 1) or die' "$dir/socket.jpg"
ln -s "$dir/nothing here.jpg" "$dir/dangling.jpg"
solid "$dir/unreadable.jpg" cyan
chmod 000 "$dir/unreadable.jpg"
count=$(find "$dir" -mindepth 1 | wc -l)
sums() { find "$dir" -type f -perm -u+r -exec cksum {} + | sort; }
before=$(sums)

mkdir -p "$CONFIG"
printf '[Prefs]\nFolder=%s\nRandomize=0\n' "$dir" >"$CONFIG/Tavrel.ini"
[[ ${#as_user[@]} -gt 0 ]] && chown -R 65534:65534 "$HOME"
start
wait_for 10 has_tray_icon || fail "the tray icon did not appear"
declare -A seen=()
for ((i = 0; i < count + 2; i++)); do
  click_window "$(tray_icon)" 1
  wait_for 5 popup_menu >/dev/null || fail "the tray menu did not open (Tavrel hangs?)"
  xdotool key --delay 30 Down Return
  sleep 0.4
  seen[$(root_colour)]=1
  main_window >/dev/null && fail "a window showed after Next $i"
  kill -0 "$TAVREL_PID" || fail "Tavrel ended after Next $i"
done
for f in "${!good[@]}"; do
  [[ -n ${seen[${good[$f]}]:-} ]] || fail "$(printf %q "$f") never showed (${good[$f]}; seen: ${!seen[*]})"
done
peak=$(awk '/^VmHWM/ {print $2}' "/proc/$TAVREL_PID/status")
((peak < 500 * 1024)) || fail "Tavrel grew to $((peak / 1024)) MB"
stop_tavrel TERM
[[ "$(sums)" == "$before" ]] || fail "a picture changed"
grep -qiE 'AddressSanitizer|runtime error' "$E2E_HOME/tavrel.log" && fail "a sanitizer report"

# A folder whose name has a leading "-", spaces, quotes and bytes that are not UTF-8: its
# pictures show, and the settings keep its name byte for byte. (A line break in a folder's name
# cannot be held by a line of Tavrel.ini; saving such a folder fails like any failed save.)
odd=$PICS/$'-my "odd" \xff\xfe pictures\''
mkdir -p "$odd"
solid "$odd/one.jpg" red
convert -size 200x150 xc:white "BMP3:$odd/two.bmp"
printf '[Prefs]\nFolder=%s\nRandomize=0\n' "$odd" >"$CONFIG/Tavrel.ini"
[[ ${#as_user[@]} -gt 0 ]] && chown -R 65534:65534 "$HOME"
start
wait_for 10 has_tray_icon || fail "odd folder: the tray icon did not appear"
choose_tray_item Next
expect_root "odd folder: Next" red
choose_tray_item Next
expect_root "odd folder: Next again" white
choose_tray_item Exit
wait_exit
[[ "$(ini_value "$CONFIG/Tavrel.ini" Folder)" == "$odd" ]] || fail "odd folder: the saved folder name differs"

# Pictures that vanish and change between listing and loading: a 1-second timer over a folder
# whose files are replaced, removed, cut short, made folders and links all the time.
race=$PICS/race
mkdir -p "$race"
solid "$PICS/small.jpg" lime 64x48
convert -size 64x48 xc:blue "BMP3:$PICS/small.bmp"
printf '[Prefs]\nFolder=%s\nRandomize=1\nAutoTimer=1\nHours=0\nMinutes=0\nSeconds=1\n' "$race" >"$CONFIG/Tavrel.ini"
(
  while :; do
    for n in 1 2 3; do
      cp "$PICS/small.jpg" "$race/.$n" && mv "$race/.$n" "$race/p$n.jpg"
      cp "$PICS/small.bmp" "$race/p$n.bmp"
      head -c 300 "$PICS/small.jpg" >"$race/p$n.jpg"
      rm -f "$race/p$n.bmp"; mkdir -p "$race/p$n.bmp"; rmdir "$race/p$n.bmp" 2>/dev/null
      ln -sfn "$race/gone" "$race/p$n.jpg"
      rm -f "$race/p$n.jpg"
      cp "$PICS/whole.bmp" "$race/p$n.bmp"
    done
  done
) 2>/dev/null &
churn=$!
trap 'kill $churn 2>/dev/null || true; cleanup_e2e' EXIT
[[ ${#as_user[@]} -gt 0 ]] && chown -R 65534:65534 "$HOME" "$race"
start
wait_for 10 has_tray_icon || fail "race: the tray icon did not appear"
for ((i = 0; i < 12; i++)); do
  sleep 0.5
  kill -0 "$TAVREL_PID" || fail "race: Tavrel ended"
  main_window >/dev/null && fail "race: a window showed"
done
kill "$churn"
click_window "$(tray_icon)" 1
wait_for 5 popup_menu >/dev/null || fail "race: the tray menu did not open (Tavrel hangs?)"
xdotool key Escape
stop_tavrel TERM
grep -qiE 'AddressSanitizer|runtime error' "$E2E_HOME/tavrel.log" && fail "race: a sanitizer report"
echo "PASS ($count entries walked, seen: ${!seen[*]})"
