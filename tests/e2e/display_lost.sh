#!/usr/bin/env bash
# The X server goes away under a running Tavrel (it runs its own Xvfb here, to kill it): Tavrel
# ends without a crash, through the exit sequence as far as it goes without a display: the
# settings are saved and the working bitmaps deleted.
TAVREL=$1
source "$(dirname "$0")/lib.sh"

Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 800x600x24 3>"$E2E_HOME/display" 2>"$E2E_HOME/xvfb.log" &
xvfb=$!
trap 'kill -KILL $xvfb 2>/dev/null || true; cleanup_e2e' EXIT
wait_for 10 test -s "$E2E_HOME/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$E2E_HOME/display")"
unset WAYLAND_DISPLAY
trayer --edge bottom --align right --widthtype request --height 32 >/dev/null 2>&1 &

# A folder with a picture, so that the first preview makes a working bitmap.
solid "$PICS/a.jpg" red
solid "$PICS/b.jpg" green
mkdir -p "$CONFIG"
printf '[Prefs]\nFolder=%s\n' "$PICS" >"$CONFIG/Tavrel.ini"

start_tavrel
wait_for 10 has_tray_icon || fail "the tray icon did not appear"
wait_for 10 test -f "$DATA/\$Preview.bmp" || fail "nothing was previewed"
rm "$CONFIG/Tavrel.ini"

kill -KILL "$xvfb"
end=$((SECONDS + 15))
while kill -0 "$TAVREL_PID" 2>/dev/null; do
  ((SECONDS < end)) || fail "Tavrel went on running without its X server"
  sleep 0.1
done
status=0
wait "$TAVREL_PID" || status=$?
TAVREL_PID=""
((status < 128)) || fail "Tavrel died of signal $((status - 128)) when the X server went"
grep -qiE 'AddressSanitizer|LeakSanitizer|runtime error' "$E2E_HOME/tavrel.log" && fail "a sanitizer report"
[[ -f "$CONFIG/Tavrel.ini" ]] || fail "the settings were not saved"
[[ "$(ini_value "$CONFIG/Tavrel.ini" Folder)" == "$PICS" ]] || fail "the saved settings lack the folder"
[[ -f "$DATA/\$Preview.bmp" ]] && fail "the working bitmap was not deleted"
echo "PASS (status $status)"
