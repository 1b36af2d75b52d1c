#!/usr/bin/env bash
# SIGKILL at any moment never leaves a half-written file: Tavrel runs a 1-second timer through
# JPEG and bitmap pictures (conversions, stretched copies, the store's values written at every
# install) and is killed at random moments, some of them in its exit sequence (a SIGTERM shortly
# before), others while a file is being written. After every kill Tavrel.ini, Desktop.ini and every bitmap of the data folder are
# whole, and the next start removes the temporary files the killed one left.
TAVREL=$1
source "$(dirname "$0")/lib.sh"

convert -size 4000x3000 gradient:red-blue -quality 90 "$PICS/a.jpg"
convert -size 1024x700 plasma:fractal -seed 3 "BMP3:$PICS/b.bmp"
convert -size 640x480 gradient:lime-white -quality 90 "$PICS/c.jpg"
solid "$PICS/d.bmp" white 100x80
mkdir -p "$CONFIG"
printf '[Prefs]\nFolder=%s\nAutoStart=1\nAutoTimer=1\nRandomize=0\nHours=0\nMinutes=0\nSeconds=1\n' \
  "$PICS" >"$CONFIG/Tavrel.ini"

# whole_ini <file> <section>: a header first, then only keys, and a line end at the end.
whole_ini() {
  [[ ! -e $1 ]] && return 0
  [[ "$(head -n1 "$1")" == "[$2]" ]] || { echo "$1 does not start with [$2]"; return 1; }
  [[ -z "$(tail -c1 "$1")" ]] || { echo "$1 ends in the middle of a line"; return 1; }
  sed -n '2,$p' "$1" | grep -vqE '^[A-Za-z0-9]+=' && { echo "$1 has a broken line"; return 1; }
  return 0
}
le() { od -An -t"$1" -j"$2" -N"$3" "$4" | tr -d ' '; }
# whole_bmp <file>: the headers' sizes agree with the file's length.
whole_bmp() {
  local size off width height bits stride
  size=$(stat -c %s "$1")
  ((size >= 54)) || { echo "$1 is $size bytes"; return 1; }
  [[ $(le u4 2 4 "$1") -eq $size ]] || { echo "$1: the size field says $(le u4 2 4 "$1"), the file has $size"; return 1; }
  off=$(le u4 10 4 "$1") width=$(le d4 18 4 "$1") height=$(le d4 22 4 "$1") bits=$(le u2 28 2 "$1")
  ((height < 0)) && height=$((-height))
  stride=$(((width * bits + 31) / 32 * 4))
  ((off + stride * height == size)) || { echo "$1: the pixel rows do not fill the file"; return 1; }
}
check_files() {
  local problem f
  problem=$(whole_ini "$CONFIG/Tavrel.ini" Prefs) || fail "$1: $problem"
  problem=$(whole_ini "$CONFIG/Desktop.ini" Desktop) || fail "$1: $problem"
  for f in "$DATA"/*.bmp; do
    [[ -e $f ]] || continue
    problem=$(whole_bmp "$f") || fail "$1: $problem"
  done
}
leftovers() { find "$CONFIG" "$DATA" -name '*.new-??????' 2>/dev/null || true; }

rounds=${TAVREL_SIGKILL_ROUNDS:-16}
left_total=0
for ((round = 1; round <= rounds; round++)); do
  left=$(leftovers)
  left_total=$((left_total + $(echo -n "$left" | grep -c . || true)))
  start_tavrel
  wait_for 10 has_tray_icon || fail "round $round: Tavrel did not start after the kill before"
  for f in $left; do
    wait_for 5 test ! -e "$f" || fail "round $round: the leftover $f of the killed Tavrel stayed"
  done
  if ((round % 3 == 1)); then
    # In the middle of writing a file: as soon as a temporary file shows.
    end=$((SECONDS + 5))
    while [[ -z "$(leftovers)" ]] && ((SECONDS < end)); do sleep 0.01; done
  else
    sleep "$((RANDOM % 1500 / 1000)).$(printf '%03d' $((RANDOM % 1000)))"
  fi
  if ((round % 3 == 0)); then
    kill -TERM "$TAVREL_PID"
    sleep "0.$(printf '%03d' $((RANDOM % 150)))"
  fi
  kill -KILL "$TAVREL_PID" 2>/dev/null || true
  wait "$TAVREL_PID" 2>/dev/null || true
  TAVREL_PID=""
  check_files "round $round"
done
echo "PASS ($rounds kills, $left_total temporary files left by them, all removed)"
