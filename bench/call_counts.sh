#!/usr/bin/env bash
# The calls three user actions pass through: a tray "Next" (the switching button with "Click icon
# for next"), typing "~/b" into the folder box (three keystrokes, each a FolderComboChange), and
# "Exit Tavrel" with "Restore on exit". A copy of the given revision is built with -pg -O0 and run
# under uftrace on Xvfb with trayer; bench/call_counts/count.py then counts the Tavrel functions
# (namespace tavrel, TMainForm included) entered within each action, and the calls from the
# engine or the folder code straight into TMainForm.
#
# Usage: bench/call_counts.sh [revision] [work-dir]   (default: HEAD, a temporary folder)
# Needs uftrace (apt-get install uftrace), Xvfb, trayer, xdotool and ImageMagick; a few minutes,
# most of them the build. Add a third argument to list every function with its count.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
rev=${1:-HEAD}
work=${2:-$(mktemp -d "${TMPDIR:-/tmp}/tavrel-calls.XXXXXX")}
command -v uftrace >/dev/null || { echo "uftrace is not installed" >&2; exit 1; }
mkdir -p "$work/src"
git -C "$repo" archive "$rev" | tar -x -C "$work/src"
cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-pg -O0" \
  -DBUILD_TESTING=OFF >"$work/configure.log"
cmake --build "$work/build" -j4 --target tavrel >"$work/build.log"
"$repo/scripts/with-xvfb.sh" --tray "$here/call_counts/drive.sh" "$work/build/tavrel" "$work/trace" "$work/src"
python3 "$here/call_counts/count.py" "$work/trace" "$work/build" ${3:+list}
