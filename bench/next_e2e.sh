#!/usr/bin/env bash
# What a user waits for after a click: the real binary on Xvfb 1920x1080 with trayer and "Click
# icon for next" on, a click of the switching button (xdotool, on the icon found in the window
# tree) until the root window's _XROOTPMAP_ID names the new picture, clicks 1.5 s apart. In the
# same rounds, on a second identical Xvfb, xwallpaper on the same file as a whole process, and
# the bare decode of the file as a whole process (bench/e2e/bare_decode.cpp; djpeg too when
# libjpeg-turbo-progs is installed). Three pictures: a 6000x4000 JPEG (centred), a 5640x3172
# progressive JPEG (stretched) and a 1920x1080 JPEG. Then the start-up: exec to the tray icon
# embedded, with a folder of one 1920x1080 JPEG, against a minimal Qt 6 tray program
# (bench/e2e/minimal_tray.cpp), in turns, three times as many rounds. Prints the median of each and
# the ratios of the medians.
#
# Usage: bench/next_e2e.sh [--rounds N] [--spacing SECONDS] [build-dir]   (default: 9 rounds, 1.5 s, build)
# Needs Xvfb, trayer, xdotool, xwallpaper and ImageMagick; takes about a minute for 9 rounds.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
rounds=9
spacing=1.5
while [[ $# -gt 0 ]]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --spacing) spacing=$2; shift 2 ;;
    --inside) inside=1; shift ;;
    *) break ;;
  esac
done
build=$(realpath "${1:-$here/../build}")
if [[ -z ${inside:-} ]]; then
  exec "$here/../scripts/with-xvfb.sh" --tray --screen 1920x1080x24 -- \
    bash "$0" --inside --rounds "$rounds" --spacing "$spacing" "$build"
fi
PROBE=$build/bench/e2e_probe
TAVREL=$build/tavrel
for tool in "$PROBE" "$TAVREL" "$build/bench/bare_decode" "$build/bench/minimal_tray"; do
  [[ -x $tool ]] || { echo "next_e2e: $tool is not built" >&2; exit 2; }
done
source "$here/../tests/e2e/lib.sh"
export XDG_RUNTIME_DIR=$E2E_HOME/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"

# The second server, for xwallpaper.
setsid Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1920x1080x24 3>"$E2E_HOME/display-b" \
  2>"$E2E_HOME/xvfb-b.log" &
xvfb_b=$!
trap 'kill $xvfb_b 2>/dev/null; cleanup_e2e' EXIT
for _ in $(seq 200); do [[ -s $E2E_HOME/display-b ]] && break; sleep 0.05; done
DISPLAY_B=":$(head -n1 "$E2E_HOME/display-b")"

# The pictures, made once and kept beside the build.
cache=$build/bench/e2e-pictures
mkdir -p "$cache"
[[ -f $cache/a-24mp.jpg ]] ||
  convert -size 6000x4000 -seed 11 plasma:fractal -blur 0x1 -quality 90 "$cache/a-24mp.jpg"
[[ -f $cache/b-progressive.jpg ]] ||
  convert -size 5640x3172 -seed 12 plasma:fractal -blur 0x1 -quality 90 -interlace JPEG "$cache/b-progressive.jpg"
[[ -f $cache/c-hd.jpg ]] ||
  convert -size 1920x1080 -seed 13 plasma:fractal -blur 0x1 -quality 90 "$cache/c-hd.jpg"
cp "$cache"/*.jpg "$PICS/"
names=(a-24mp.jpg b-progressive.jpg c-hd.jpg)
modes=(--center --stretch --stretch)
labels=("Next, 6000x4000 JPEG, centred" "Next, 5640x3172 progressive JPEG, stretched" "Next, 1920x1080 JPEG")

mkdir -p "$CONFIG"
printf '[Desktop]\nWallpaper=\nTileWallpaper=0\nWallpaperStyle=0\n' >"$CONFIG/Desktop.ini"
printf '[Prefs]\nFolder=%s\nRandomize=0\nLeftClickNext=1\nSwapClicks=1\nAutoStart=0\nAutoTimer=0\nExitRestore=0\nStretchBox=1\nStretchAllow=10\nMargin=50\n' \
  "$PICS" >"$CONFIG/Tavrel.ini"
start_tavrel
wait_for 20 has_tray_icon || fail "the tray icon did not appear"
eval "$(xdotool getwindowgeometry --shell "$(tray_icon)")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
sleep 1

declare -A times
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
have_djpeg=0
command -v djpeg >/dev/null && have_djpeg=1

# shown <display> <png>: a coarse copy of the root window, to tell pictures apart.
shown() { DISPLAY=$1 import -window root "$E2E_HOME/shot.png"; convert "$E2E_HOME/shot.png" -resize '64x36!' "$2"; }
differs() { compare -metric RMSE "$1" "$2" null: 2>&1 | sed 's/.*(\(.*\))/\1/' || true; }
# Which picture the first click installs tells where in the folder Tavrel is.
"$PROBE" pmap -- xdotool click 3 >/dev/null || fail "the first click: no new wallpaper"
sleep 0.5
shown "$DISPLAY" "$E2E_HOME/first.png"
first=-1
for i in 0 1 2; do
  DISPLAY=$DISPLAY_B xwallpaper "${modes[i]}" "$PICS/${names[i]}"
  shown "$DISPLAY_B" "$E2E_HOME/candidate.png"
  (($(bc -l <<<"$(differs "$E2E_HOME/first.png" "$E2E_HOME/candidate.png") < 0.03"))) && first=$i
done
((first >= 0)) || fail "the first click installed none of the pictures"
order=($(((first + 1) % 3)) $(((first + 2) % 3)) $first)
for ((round = 0; round <= rounds; round++)); do
  for i in "${order[@]}"; do
    file=$PICS/${names[i]}
    sleep "$spacing"
    t=$("$PROBE" pmap -- xdotool click 3) || fail "${names[i]}, round $round: no new wallpaper"
    x=$(DISPLAY=$DISPLAY_B "$PROBE" exit -- xwallpaper "${modes[i]}" "$file")
    d=$("$PROBE" exit -- "$build/bench/bare_decode" "$file")
    ((have_djpeg)) && j=$("$PROBE" exit -- djpeg -outfile /dev/null "$file")
    if ((round == 0)); then
      sleep 0.5
      shown "$DISPLAY" "$E2E_HOME/a.png"
      shown "$DISPLAY_B" "$E2E_HOME/b.png"
      # Stretching may smooth or not: the two screens are compared at a coarse scale.
      rmse=$(differs "$E2E_HOME/a.png" "$E2E_HOME/b.png")
      (($(bc -l <<<"$rmse < 0.03"))) || fail "${names[i]}: Tavrel's screen is not xwallpaper's (RMSE $rmse)"
      continue
    fi
    times[tavrel,$i]+="$t "
    times[xwallpaper,$i]+="$x "
    times[decode,$i]+="$d "
    ((have_djpeg)) && times[djpeg,$i]+="$j "
  done
done
stop_tavrel

# Start-up, in turns with the minimal tray program: three times the rounds, as a start takes a
# second and its figure moves more from one to the next.
rm -rf "$CONFIG" "$DATA" "$PICS"/*
mkdir -p "$CONFIG"
cp "$cache/c-hd.jpg" "$PICS/"
printf '[Desktop]\nWallpaper=\nTileWallpaper=0\nWallpaperStyle=0\n' >"$CONFIG/Desktop.ini"
printf '[Prefs]\nFolder=%s\nAutoStart=0\nAutoTimer=0\nExitRestore=0\n' "$PICS" >"$CONFIG/Tavrel.ini"
for ((round = 0; round <= 3 * rounds; round++)); do
  sleep 0.5
  s=$("$PROBE" embed -- "$TAVREL") || fail "start-up: no tray icon"
  sleep 0.5
  m=$("$PROBE" embed -- "$build/bench/minimal_tray") || fail "minimal tray: no tray icon"
  ((round == 0)) && continue
  times[start]+="$s "
  times[minimal]+="$m "
done

echo "next_e2e: $rounds rounds ($((3 * rounds)) for the start-up), clicks ${spacing} s apart, load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-46s %9s %11s %12s %7s %9s %9s\n' "work (median ms)" Tavrel xwallpaper "bare decode" djpeg "T/xwp" "T/decode"
for i in 0 1 2; do
  tv=$(tr ' ' '\n' <<<"${times[tavrel,$i]}" | grep . | median)
  xv=$(tr ' ' '\n' <<<"${times[xwallpaper,$i]}" | grep . | median)
  dv=$(tr ' ' '\n' <<<"${times[decode,$i]}" | grep . | median)
  jv=-
  ((have_djpeg)) && jv=$(tr ' ' '\n' <<<"${times[djpeg,$i]}" | grep . | median)
  printf '%-46s %9.1f %11.1f %12.1f %7s %9.2f %9.2f\n' "${labels[i]}" "$tv" "$xv" "$dv" "$jv" \
    "$(bc -l <<<"$tv / $xv")" "$(bc -l <<<"$tv / $dv")"
done
sv=$(tr ' ' '\n' <<<"${times[start]}" | grep . | median)
mv=$(tr ' ' '\n' <<<"${times[minimal]}" | grep . | median)
printf 'start-up to the tray icon: Tavrel %.1f ms, minimal Qt tray %.1f ms, ratio %.2f\n' "$sv" "$mv" \
  "$(bc -l <<<"$sv / $mv")"
