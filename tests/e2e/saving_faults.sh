#!/usr/bin/env bash
# Faults while saving, on real file systems: a settings folder whose disk is full and one that is
# read-only (a tmpfs of its own, filled up or remounted read-only), and a data folder that is
# read-only. The previous Tavrel.ini and Desktop.ini stay whole, a failed save shows "Unable to
# write to Tavrel.ini." (in the box, or on standard error for an exit by signal), and a data
# folder Tavrel cannot write to costs the pictures that need a working bitmap, silently where
# previewing fails, never Tavrel itself. A disk that fills up while a Next's picture already shows
# gives the screen back to the picture before.
#
# The mounts need a mount namespace of the test's own: the script runs itself again under
# unshare (a user namespace, so no root is needed). Where the system allows no namespaces, the
# test is skipped (exit status 77).
TAVREL=$1
if [[ -z ${TAVREL_IN_NAMESPACE:-} ]]; then
  if ! unshare --user --map-root-user --mount true 2>/dev/null; then
    echo "SKIP: this system allows no user and mount namespaces (unshare)"
    exit 77
  fi
  TAVREL_IN_NAMESPACE=1 exec unshare --user --map-root-user --mount bash "$0" "$@"
fi
source "$(dirname "$0")/lib.sh"
export XDG_RUNTIME_DIR=$E2E_HOME/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"

saved=$E2E_HOME/saved
mkdir -p "$CONFIG" "$DATA" "$saved"
mount -t tmpfs -o size=256k,mode=0700 tavrel-config "$CONFIG"
trap 'umount -l "$CONFIG" "$DATA" 2>/dev/null || true; cleanup_e2e' EXIT

solid "$PICS/a.bmp" red 1024x768
solid "$PICS/b.jpg" lime
printf '[Prefs]\nFolder=%s\nRandomize=0\n' "$PICS" >"$CONFIG/Tavrel.ini"

# A first run writes both files whole.
start_tavrel
wait_for 10 has_tray_icon || fail "the tray icon did not appear"
wait_for 5 test -f "$CONFIG/Desktop.ini" || fail "the desktop settings store was not created"
choose_tray_item Exit
wait_exit
cp "$CONFIG/Tavrel.ini" "$CONFIG/Desktop.ini" "$saved/"
grep -q '^Margin=50$' "$saved/Tavrel.ini" || fail "the first run did not save the settings"

unchanged() {
  cmp -s "$CONFIG/Tavrel.ini" "$saved/Tavrel.ini" || fail "$1: Tavrel.ini changed: $(cat "$CONFIG/Tavrel.ini")"
  cmp -s "$CONFIG/Desktop.ini" "$saved/Desktop.ini" || fail "$1: Desktop.ini changed"
  local left
  left=$(find "$CONFIG" -name '*.ini.*')
  [[ -z $left ]] || fail "$1: temporary files left: $left"
}

# A window titled "Tavrel" other than the main window: the error box.
error_box() {
  local id
  for id in $(xdotool search --onlyvisible --name '^Tavrel$' 2>/dev/null); do
    [[ $id -ne ${window:-0} ]] && xwininfo -id "$id" | grep -q 'Override Redirect State: no' && { echo "$id"; return 0; }
  done
  return 1
}

# The disk is full: nothing more fits on it.
dd if=/dev/zero of="$CONFIG/filler" bs=4k 2>/dev/null || true
echo x >>"$CONFIG/filler" 2>/dev/null && fail "the settings disk is not full"

# "OK" saves the settings: the box reports the failure.
start_tavrel
wait_for 10 has_tray_icon || fail "disk full: the tray icon did not appear"
choose_tray_item Properties
wait_for 5 main_window >/dev/null || fail "disk full: the main window did not show"
window=$(main_window)
xdotool windowfocus --sync "$window" key Return
wait_for 5 error_box >/dev/null || fail "disk full: no error box after OK"
xwininfo -id "$window" | grep -q IsViewable && fail "disk full: OK did not hide the main window"
xdotool windowfocus --sync "$(error_box)" key Return
wait_for 5 bash -c '! xdotool search --onlyvisible --name "^Tavrel\$" >/dev/null' || fail "disk full: the error box did not close"
unchanged "disk full, OK"
# "Next" installs the next picture, which writes its placement to Desktop.ini: the box again.
choose_tray_item Next
wait_for 5 error_box >/dev/null || fail "disk full: no error box after Next"
xdotool windowfocus --sync "$(error_box)" key Return
unchanged "disk full, Next"
# An exit by signal: the same failure, on standard error, and Tavrel ends.
stop_tavrel TERM
grep -q '^tavrel: Unable to write to Tavrel.ini.$' "$E2E_HOME/tavrel.log" ||
  fail "disk full: no \"Unable to write to Tavrel.ini.\" at the exit: $(cat "$E2E_HOME/tavrel.log")"
unchanged "disk full, exit"
rm "$CONFIG/filler"

# The settings folder is read-only.
mount -o remount,ro "$CONFIG"
start_tavrel
wait_for 10 has_tray_icon || fail "read-only: the tray icon did not appear"
sleep 0.5
stop_tavrel TERM
grep -q '^tavrel: Unable to write to Tavrel.ini.$' "$E2E_HOME/tavrel.log" ||
  fail "read-only: no \"Unable to write to Tavrel.ini.\" at the exit: $(cat "$E2E_HOME/tavrel.log")"
unchanged "read-only"
mount -o remount,rw "$CONFIG"

# The data folder is read-only. In name order the folder holds a.bmp (the screen's size, so it is
# stretched into a working bitmap), b.jpg (previewed through a working bitmap) and c.bmp (centred,
# shown from its own file). Start-up previews b.jpg: that fails, silently.
mount -t tmpfs -o size=256k tavrel-data "$DATA"
mount -o remount,ro "$DATA"
solid "$PICS/c.bmp" blue 300x300
start_tavrel
wait_for 10 has_tray_icon || fail "read-only data: the tray icon did not appear"
sleep 1
error_box >/dev/null && fail "read-only data: a box for the failed preview"
# "Next": c.bmp shows.
choose_tray_item Next
expect_root "read-only data: c.bmp" blue
error_box >/dev/null && fail "read-only data: a box for c.bmp"
# "Next": a.bmp cannot be stretched into the data folder; the install fails in the box.
choose_tray_item Next
wait_for 5 error_box >/dev/null || fail "read-only data: no box for a.bmp's failed install"
xdotool windowfocus --sync "$(error_box)" key Return
wait_for 5 bash -c "! xdotool search --onlyvisible --name '^Tavrel\$' >/dev/null" || fail "read-only data: the box did not close"
expect_root "read-only data: after a.bmp" blue
stop_tavrel TERM
[[ ! -s "$E2E_HOME/tavrel.log" ]] || fail "read-only data: the exit reported: $(cat "$E2E_HOME/tavrel.log")"

# A Next of a tall picture that fails after the rows the screen shows are in (the picture shows
# then): the screen comes back to the picture before, pixel for pixel. In turn the data folder's
# disk fills up while the picture is converted (its bitmap takes 9 MB, the screen's rows are in
# after 6.3 MB, the disk holds 7.4), and the settings disk is full when the install writes the
# picture's placement (the box tells).
convert -size 1000x3000 gradient:yellow-blue -quality 90 "$E2E_HOME/tall.jpg"
tall=$E2E_HOME/tall
mkdir -p "$tall"
solid "$tall/d-small.jpg" red
sed -i "s|^Folder=.*|Folder=$tall|" "$CONFIG/Tavrel.ini"
for fault in data settings; do
  umount "$DATA"
  if [[ $fault == data ]]; then size=7600k; else size=64m; fi
  mount -t tmpfs -o size=$size tavrel-data "$DATA"
  rm -f "$tall/e-tall.jpg"
  start_tavrel
  wait_for 10 has_tray_icon || fail "full $fault disk: the tray icon did not appear"
  choose_tray_item Next
  expect_root "full $fault disk: the small picture" red
  sleep 0.5
  import -window root "$E2E_HOME/before-tall.png"
  cp "$E2E_HOME/tall.jpg" "$tall/e-tall.jpg"
  [[ $fault == settings ]] && { dd if=/dev/zero of="$CONFIG/filler" bs=4k 2>/dev/null || true; }
  choose_tray_item Next
  if [[ $fault == settings ]]; then
    wait_for 5 error_box >/dev/null || fail "full settings disk: no box for the tall picture's install"
    xdotool windowfocus --sync "$(error_box)" key Return
    wait_for 5 bash -c "! xdotool search --onlyvisible --name '^Tavrel\$' >/dev/null" || fail "full settings disk: the box did not close"
  else
    sleep 3
    error_box >/dev/null && fail "full data disk: a box for the failed preview"
    [[ -z $(find "$DATA" -size +1M) ]] || fail "full data disk: left behind: $(ls -l "$DATA")"
  fi
  same_screen "$E2E_HOME/before-tall.png" || fail "full $fault disk: the screen did not come back after the failed Next"
  stop_tavrel TERM
  rm -f "$CONFIG/filler"
done

echo "PASS"
