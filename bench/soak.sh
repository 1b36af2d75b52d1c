#!/usr/bin/env bash
# Soak: the real binary on a private Xvfb with trayer, a 1-second timer through a folder of
# JPEG (up to 24 megapixels) and BMP pictures, random switching clicks and menu opens, for the
# given time. Reports, after warm-up and at the end, Tavrel's resident memory, open descriptors
# and X server pixmaps, its CPU when idle with the timer off, and its resident memory before and
# after previewing a 24-megapixel picture, against the targets:
#   no growth after warm-up (memory within 1 MB, descriptors and pixmaps equal), 0% CPU when
#   idle, memory after a 24-megapixel preview back within 5 MB of what it was before.
# A crash or a hang fails the soak; with --strict a missed target fails it too.
#
# Usage: bench/soak.sh [--seconds N] [--strict] <tavrel> <x_resources>
#   make test runs it for 2 minutes; by hand: bench/soak.sh --seconds 3600 build/tavrel build/bench/x_resources
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
seconds=120
strict=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --strict) strict=1; shift ;;
    --inside) inside=1; shift ;;
    *) break ;;
  esac
done
[[ $# -eq 2 ]] || { echo "usage: $0 [--seconds N] [--strict] <tavrel> <x_resources>" >&2; exit 2; }
TAVREL=$(realpath "$1")
XRES=$(realpath "$2")
if [[ -z ${inside:-} ]]; then
  args=(--seconds "$seconds" --inside)
  ((strict)) && args+=(--strict)
  exec "$here/../scripts/with-xvfb.sh" --tray -- bash "$0" "${args[@]}" "$TAVREL" "$XRES"
fi
source "$here/../tests/e2e/lib.sh"
trap 'echo "soak: stopped at line $LINENO: $BASH_COMMAND" >&2' ERR
colours+=([magenta]="255 0 255")

# The pictures.
echo "soak: making the pictures"
convert -size 6000x4000 gradient:navy-orange -quality 85 "$PICS/huge 24mp.jpg"
convert -size 4000x3000 gradient:darkgreen-khaki -interlace JPEG -quality 85 "$PICS/large progressive.jpg"
convert -size 1920x1080 plasma:fractal -seed 7 -quality 90 "$PICS/hd.jpg"
convert -size 640x480 plasma:fractal -seed 8 -colorspace Gray -quality 90 "$PICS/grey.jpg"
convert -size 320x240 xc:teal -quality 90 "$PICS/small.jpg"
convert -size 1920x1080 plasma:fractal -seed 9 "BMP3:$PICS/hd.bmp"
convert -size 64x64 plasma:fractal -seed 10 -colors 16 -type Palette "BMP3:$PICS/tile.bmp"
convert -size 1600x600 gradient:purple-yellow "BMP3:$PICS/wide.bmp"
convert -size 200x150 xc:magenta "BMP3:$PICS/own.bmp"
mkdir -p "$CONFIG"
printf '[Desktop]\nWallpaper=%s\nTileWallpaper=1\nWallpaperStyle=0\n' "$PICS/own.bmp" >"$CONFIG/Desktop.ini"
printf '[Prefs]\nFolder=%s\nRandomize=1\nAutoTimer=1\nHours=0\nMinutes=0\nSeconds=1\nExitRestore=1\n' \
  "$PICS" >"$CONFIG/Tavrel.ini"

alive() { kill -0 "$TAVREL_PID" 2>/dev/null || fail "Tavrel ended: $(tail -n 20 "$E2E_HOME/tavrel.log")"; }
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$TAVREL_PID/status"; }
# The part of it that is Tavrel's own (heap, stacks), not pages of the libraries' files.
anon_kb() { awk '/^RssAnon/ {print $2}' "/proc/$TAVREL_PID/status"; }
fds() { ls "/proc/$TAVREL_PID/fd" | wc -l; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$TAVREL_PID/stat"; }
# Settled figures: the least of many samples, so that a picture in the middle of its conversion
# does not count.
settled() {
  local rss=999999999 anon=999999999 fd=999999 own=999999 all=999999 r a f line
  for ((s = 0; s < 40; s++)); do
    r=$(rss_kb); a=$(anon_kb); f=$(fds)
    ((r < rss)) && rss=$r
    ((a < anon)) && anon=$a
    ((f < fd)) && fd=$f
    if ((s % 4 == 0)); then
      line=$("$XRES" "$TAVREL_PID" 2>&1 | tr '\n' ' ') || true
      [[ $line =~ pixmaps\ ([0-9]+)\ [0-9]+\ server\ ([0-9]+) ]] || fail "x_resources: $line"
      ((BASH_REMATCH[1] < own)) && own=${BASH_REMATCH[1]}
      ((BASH_REMATCH[2] < all)) && all=${BASH_REMATCH[2]}
    fi
    sleep 0.05
  done
  echo "$rss $fd $own $all $anon"
}
# The worker threads that Qt starts for large image conversions, by their name.
pooled_threads() { cat "/proc/$TAVREL_PID/task/"*/comm 2>/dev/null | grep -c '^Thread (pooled)$' || true; }
# Switching clicks until the user's own wallpaper shows and stays: the switch to it stops the
# timer, so Tavrel is idle then. Then Qt's worker threads are left to end (they wait 30 s for
# more work, each with a descriptor of its own).
to_own_wallpaper() {
  idle_wallpaper
  local end=$((SECONDS + 45))
  while ((SECONDS < end && $(pooled_threads) > 0)); do sleep 1; done
  no_tooltip
}
# The pointer left resting on the icon shows the tray tip, a window of its own with a pixmap of its
# own, which is no growth: the pointer goes elsewhere and the tip is left to close.
no_tooltip() {
  xdotool mousemove 0 500
  wait_for 15 no_popup || fail "a window of Tavrel's stays open: the tray tip or a menu"
}
no_popup() { ! popup_menu >/dev/null; }
idle_wallpaper() {
  local tries
  for ((tries = 0; tries < 10; tries++)); do
    if [[ $(root_colour) == magenta ]]; then
      sleep 2.5
      [[ $(root_colour) == magenta ]] && return 0
    fi
    tray_click 3
    sleep 1
  done
  fail "the user's own wallpaper did not come back with the switching click"
}

clicks=0 menus=0
activity() {  # <seconds>
  local end=$((SECONDS + $1))
  while ((SECONDS < end)); do
    alive
    case $((RANDOM % 10)) in
      0 | 1 | 2 | 3)
        tray_click 3
        clicks=$((clicks + 1)) ;;
      4 | 5 | 6)
        tray_click 1
        wait_for 5 popup_menu >/dev/null || fail "the tray menu did not open (Tavrel hangs?)"
        sleep 0.$((RANDOM % 5))
        xdotool key Escape
        menus=$((menus + 1)) ;;
      *) ;;
    esac
    sleep "$((RANDOM % 2)).$((RANDOM % 10))"
  done
}

start_tavrel
wait_for 20 has_tray_icon || fail "the tray icon did not appear"
warmup=$((seconds / 6 > 20 ? 20 : seconds / 6))
echo "soak: warming up for $warmup s"
activity "$warmup"
to_own_wallpaper
read -r rss0 fd0 own0 all0 anon0 <<<"$(settled)"
descriptors() { find "/proc/$TAVREL_PID/fd" -mindepth 1 -printf '%l\n' 2>/dev/null | sed 's/\[[0-9]*\]/[]/' | sort; }
descriptors >"$E2E_HOME/fds0"
mapped() { awk '$6 ~ /^\// {print $6}' "/proc/$TAVREL_PID/maps" | sort -u; }
mapped >"$E2E_HOME/maps0"
tray_click 3  # the timer again
echo "soak: running for $seconds s"
activity "$seconds"
to_own_wallpaper
read -r rss1 fd1 own1 all1 anon1 <<<"$(settled)"
descriptors >"$E2E_HOME/fds1"
mapped >"$E2E_HOME/maps1"
loaded=$(comm -13 "$E2E_HOME/maps0" "$E2E_HOME/maps1" | sed 's/^/    /')
grown=$(comm -13 "$E2E_HOME/fds0" "$E2E_HOME/fds1" | uniq -c | sed 's/^ */    /')
gone=$(comm -23 "$E2E_HOME/fds0" "$E2E_HOME/fds1" | uniq -c | sed 's/^ */    /')
c0=$(cpu_ticks)
sleep 10
c1=$(cpu_ticks)
idle=$(awk -v t=$((c1 - c0)) -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.1f", 100 * t / hz / 10 }')
alive
stop_tavrel TERM

# A 24-megapixel preview: small pictures around the big one, in sequence.
rm -rf "$DATA"
big=$PICS/big
mkdir -p "$big"
cp "$PICS/small.jpg" "$big/a.jpg"
cp "$PICS/small.jpg" "$big/b.jpg"
cp "$PICS/huge 24mp.jpg" "$big/c.jpg"
printf '[Prefs]\nFolder=%s\nRandomize=0\n' "$big" >"$CONFIG/Tavrel.ini"
start_tavrel
wait_for 20 has_tray_icon || fail "the tray icon did not appear for the 24-megapixel preview"
sleep 2
no_tooltip
read -r before _ <<<"$(settled)"
choose_tray_item Next  # previews and installs c.jpg
wait_for 30 bash -c "[[ \$(awk '{print \$3}' /proc/$TAVREL_PID/stat) == S ]]" || true
sleep 3
no_tooltip
read -r after _ <<<"$(settled)"
alive
stop_tavrel TERM

# One row of the table; the verdict is kept here, not in a subshell, so that --strict sees it.
missed=0
row() {  # <label> <after warm-up> <at the end> <target> <condition>
  local verdict=ok
  eval "$5" || { verdict=MISSED; missed=1; }
  printf '%-22s %-14s %-14s %-26s %s\n' "$1" "$2" "$3" "$4" "$verdict"
}
mb() { awk -v k="$1" 'BEGIN { printf "%.1f MB", k / 1024 }'; }
printf '\nsoak of %s s: %d switching clicks, %d menus opened, a 1-second timer\n' "$seconds" "$clicks" "$menus"
printf '%-22s %-14s %-14s %-26s %s\n' "" "after warm-up" "at the end" "target" ""
row "resident memory" "$(mb "$rss0")" "$(mb "$rss1")" "within 1 MB" "(( rss1 - rss0 <= 1024 ))"
row "open descriptors" "$fd0" "$fd1" "equal" "(( fd1 == fd0 ))"
row "X pixmaps of Tavrel" "$own0" "$own1" "equal" "(( own1 == own0 ))"
row "X pixmaps, all" "$all0" "$all1" "equal" "(( all1 == all0 ))"
row "idle CPU, timer off" "" "$idle%" "0%" "[[ $idle == 0.0 ]]"
row "24 MP preview: memory" "$(mb "$before")" "$(mb "$after")" "within 5 MB of before" \
  "(( after - before <= 5 * 1024 ))"
printf 'of the memory, Tavrel'"'"'s own (heap, stacks): %s after warm-up, %s at the end\n' \
  "$(mb "$anon0")" "$(mb "$anon1")"
[[ -n $grown ]] && printf 'descriptors opened since the warm-up and still open:\n%s\n' "$grown"
[[ -n $loaded ]] && printf 'files mapped since the warm-up:\n%s\n' "$loaded"
[[ -n $gone ]] && printf 'descriptors open at the warm-up and closed since:\n%s\n' "$gone"
if ((missed && strict)); then exit 1; fi
exit 0
