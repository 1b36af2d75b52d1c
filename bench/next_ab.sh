#!/usr/bin/env bash
# Two builds of Tavrel against each other on the same Next, for changes smaller than what one run
# of bench/next_e2e.sh differs from the next on a shared machine: each build runs on its own
# 1920x1080 Xvfb with trayer and "Click icon for next", with a folder of the pictures (two
# copies of a single one), and the two are clicked in turns, 1.5 s apart, until _XROOTPMAP_ID
# changes. Several pictures are shown in the folder's order, as a user clicking through it meets
# them (what one leaves behind can slow the next). Prints the median of each, picture by picture.
#
# Usage: bench/next_ab.sh [--rounds N] BUILD_A BUILD_B PICTURE.jpg...   (default 15 rounds, each
# a click of every picture on both sides, about 3 s a click)
# Needs Xvfb, trayer, xdotool and BUILD_A's bench/e2e_probe.
set -euo pipefail
rounds=15
[[ ${1:-} == --rounds ]] && { rounds=$2; shift 2; }
[[ $# -ge 3 ]] || { echo "usage: $0 [--rounds N] BUILD_A BUILD_B PICTURE.jpg..." >&2; exit 2; }
A=$(realpath "$1"); B=$(realpath "$2"); shift 2
pics=()
for p in "$@"; do pics+=("$(realpath "$p")"); done
probe=$A/bench/e2e_probe
[[ -x $probe && -x $A/tavrel && -x $B/tavrel ]] || { echo "next_ab: build both trees first" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-ab.XXXXXX")
cleanup() { for p in ${pids:-}; do kill $p 2>/dev/null || true; done; sleep 0.3; rm -rf "$work"; }
trap cleanup EXIT
pids=""
start_side() { # name build
  local n=$1 build=$2 d=$work/$1
  mkdir -p $d/home/.config/tavrel $d/pics $d/run; chmod 700 $d/run
  if ((${#pics[@]} == 1)); then
    cp "${pics[0]}" $d/pics/a.jpg; cp "${pics[0]}" $d/pics/b.jpg
  else  # numbered, so that the folder's order is the order given
    for i in "${!pics[@]}"; do cp "${pics[i]}" "$d/pics/$((i + 10))-$(basename "${pics[i]}")"; done
  fi
  setsid Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1920x1080x24 3>$d/display 2>$d/xvfb.log & pids="$pids $!"
  for _ in $(seq 100); do [[ -s $d/display ]] && break; sleep 0.05; done
  local disp=":$(head -n1 $d/display)"; echo "$disp" > $d/disp
  DISPLAY=$disp setsid trayer --edge bottom --align right --widthtype request --height 32 --transparent false >/dev/null 2>&1 & pids="$pids $!"
  sleep 0.5
  printf '[Desktop]\nWallpaper=\nTileWallpaper=0\nWallpaperStyle=0\n' >$d/home/.config/tavrel/Desktop.ini
  printf '[Prefs]\nFolder=%s\nRandomize=0\nLeftClickNext=1\nSwapClicks=1\nAutoStart=0\nAutoTimer=0\nExitRestore=0\nStretchBox=1\nStretchAllow=10\nMargin=50\n' "$d/pics" >$d/home/.config/tavrel/Tavrel.ini
  HOME=$d/home XDG_RUNTIME_DIR=$d/run DISPLAY=$disp $build/tavrel >$d/log 2>&1 & pids="$pids $!"
  local icon=""
  for _ in $(seq 100); do
    icon=$(DISPLAY=$disp xwininfo -root -tree 2>/dev/null | awk '/"panel"/{p=1} p && /\("tavrel" "Tavrel"\)/ {print $1; exit}')
    [[ -n $icon ]] && break; sleep 0.1; done
  [[ -n $icon ]] || { echo "next_ab: no tray icon for $n" >&2; exit 1; }
  eval "$(DISPLAY=$disp xdotool getwindowgeometry --shell "$icon")"
  DISPLAY=$disp xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
}
start_side a "$A"; start_side b "$B"
sleep 1
da=$(cat $work/a/disp); db=$(cat $work/b/disp)
n=${#pics[@]}; ((n == 1)) && n=2
# A fresh Tavrel's first click shows the folder's first picture; each click after it the next.
for d in $da $db; do DISPLAY=$d $probe pmap -- xdotool click 3 >/dev/null; done
declare -A ta tb
for ((r=0;r<rounds;r++)); do
  for ((i=1;i<=n;i++)); do
    sleep 1.5; ta[$((i % n))]+=" $(DISPLAY=$da $probe pmap -- xdotool click 3)"
    sleep 1.5; tb[$((i % n))]+=" $(DISPLAY=$db $probe pmap -- xdotool click 3)"
  done
done
med() { tr ' ' '\n' | grep . | sort -n | awk '{v[NR]=$1} END {print (NR%2)?v[(NR+1)/2]:(v[NR/2]+v[NR/2+1])/2}'; }
echo "next_ab: $rounds rounds, load average $(cut -d' ' -f1-3 /proc/loadavg)"
if ((${#pics[@]} == 1)); then
  echo "$(basename "${pics[0]}"), median ms: A $(echo ${ta[0]} ${ta[1]} | med), B $(echo ${tb[0]} ${tb[1]} | med)"
else
  for i in "${!pics[@]}"; do
    echo "$(basename "${pics[i]}"), median ms: A $(echo ${ta[$i]} | med), B $(echo ${tb[$i]} | med)"
  done
fi
