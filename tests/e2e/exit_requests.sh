#!/usr/bin/env bash
# Every way of asking Tavrel to end ends it through the exit sequence, also while the start-up
# dialog or an error box of start-up is open. An exit that a signal starts never waits for a
# click: the errors of the exit sequence go to standard error and the sequence goes on to its end;
# "Exit Tavrel" shows them in the box and stops at the failing step.
TAVREL=$1
source "$(dirname "$0")/lib.sh"

own="51 102 204"  # the user's own wallpaper, #3366cc

# The exit sequence ran: the user's own wallpaper is back, as the settings file knows it (centred,
# so "TileWallpaper" is 0 again), and the settings were saved (the file now has every key).
check_restored_centred() {
  [[ "$(ini_value "$CONFIG/Desktop.ini" TileWallpaper)" == "0" ]] ||
    fail "$1: the exit sequence did not put the user's own wallpaper back"
  [[ "$(ini_value "$CONFIG/Tavrel.ini" Minutes)" == "10" ]] || fail "$1: the settings were not saved"
}

# A working bitmap left over: the exit sequence's clean-up deletes it.
leftover() { mkdir -p "$DATA" && echo stale >"$DATA/\$Install.bmp"; }

# SIGTERM while "Default Settings Changed" is open: the dialog ends as cancelled, start-up
# finishes and the exit sequence follows.
changed_default_settings
start_tavrel
wait_for 10 has_restore_dialog || fail "the start-up dialog did not show"
kill -TERM "$TAVREL_PID"
wait_exit
check_restored_centred "SIGTERM during the start-up dialog"

# "Exit Tavrel" from the tray menu while the dialog is open: the same.
changed_default_settings
start_tavrel
wait_for 10 has_restore_dialog || fail "the start-up dialog did not show again"
choose_tray_item Exit
wait_exit
check_restored_centred "Exit Tavrel during the start-up dialog"

# SIGTERM at any moment of start-up, from the moment Tavrel catches it: before the message loop
# runs, while the windows are made, while the dialog opens. The dialog never waits for a click.
catches_sigterm() { (($(printf '%d' "0x$(awk '/^SigCgt/ {print $2}' "/proc/$TAVREL_PID/status")") & (1 << 14))); }
for delay in 0 0.05 0.1 0.2 0.4; do
  changed_default_settings
  start_tavrel
  wait_for 10 catches_sigterm || fail "Tavrel does not catch SIGTERM"
  sleep "$delay"
  kill -TERM "$TAVREL_PID"
  wait_exit
  check_restored_centred "SIGTERM $delay seconds into start-up"
done

# SIGTERM while an error box of start-up is open (the settings file cannot be written, so the
# first save fails). The save fails again at exit; its error goes to standard error, and the user's
# own wallpaper (tiled) comes back and the working bitmaps are deleted all the same.
rm -rf "$CONFIG" "$DATA"
changed_default_settings
rm "$CONFIG/Tavrel.ini"
mkdir "$CONFIG/Tavrel.ini"
leftover
start_tavrel
wait_for 10 main_window >/dev/null || fail "no error box for the failed save at start-up"
kill -TERM "$TAVREL_PID"
wait_exit
grep -q '^tavrel: Unable to write to Tavrel\.ini\.$' "$E2E_HOME/tavrel.log" ||
  fail "the failed save at exit was not reported on standard error"
[[ ! -e "$DATA/\$Install.bmp" ]] || fail "the exit sequence stopped at the failed save"
import -window root "$E2E_HOME/root.png"
got=$(pixel "$E2E_HOME/root.png" 5 5)
near "$got" "$own" 8 || fail "the user's own wallpaper did not come back at exit (root shows $got)"

# Tavrel running normally, and then its settings file becomes one it cannot write.
run_then_unwritable_settings() {
  rmdir "$CONFIG/Tavrel.ini"
  start_tavrel
  wait_for 10 has_tray_icon || fail "the tray icon did not appear"
  sleep 0.5
  rm "$CONFIG/Tavrel.ini" && mkdir "$CONFIG/Tavrel.ini"
  leftover
}

# Running normally: a signal's exit does not wait either.
run_then_unwritable_settings
kill -HUP "$TAVREL_PID"
wait_exit
[[ $(grep -c 'Unable to write to Tavrel\.ini\.' "$E2E_HOME/tavrel.log") -eq 1 ]] ||
  fail "SIGHUP: the failed save was not reported once on standard error"
[[ ! -e "$DATA/\$Install.bmp" ]] || fail "SIGHUP: the exit sequence stopped at the failed save"

# "Exit Tavrel" keeps the box: Tavrel waits for it, and the sequence ends at the failing step.
run_then_unwritable_settings
choose_tray_item Exit
wait_for 10 main_window >/dev/null || fail "Exit Tavrel: no error box for the failed save"
box=$(main_window)
sleep 1
kill -0 "$TAVREL_PID" 2>/dev/null || fail "Exit Tavrel: Tavrel did not wait for the error box"
xdotool windowfocus --sync "$box" key Return
wait_exit
[[ -e "$DATA/\$Install.bmp" ]] || fail "Exit Tavrel: the exit sequence went on after the failed save"

# An exit while the tray's "Choose..." is open ends the dialog, but the preview is not installed
# on the way out: with "Restore on exit" off, the desktop keeps what it showed.
rm -rf "$CONFIG" "$DATA"
mkdir -p "$PICS/one"
solid "$PICS/one/red.jpg" red
changed_default_settings
printf 'ExitRestore=0\nFolder=%s\n' "$PICS/one" >>"$CONFIG/Tavrel.ini"
open_dialog() { xdotool search --onlyvisible --name '^Open$' 2>/dev/null | head -n1; }
no_restore_dialog() { ! has_restore_dialog; }
for how in tray TERM; do
  start_tavrel
  wait_for 10 has_restore_dialog || fail "$how during Choose...: the start-up dialog did not show"
  xdotool windowfocus --sync "$(restore_dialog)" key Escape
  wait_for 5 no_restore_dialog || fail "$how during Choose...: Esc did not close the start-up dialog"
  sleep 0.3
  import -window root "$E2E_HOME/before.png"
  choose_tray_item Choose
  wait_for 10 open_dialog >/dev/null || fail "$how during Choose...: the open dialog did not show"
  if [[ $how == tray ]]; then choose_tray_item Exit; else kill -TERM "$TAVREL_PID"; fi
  wait_exit
  import -window root "$E2E_HOME/after.png"
  [[ "$(compare -metric AE "$E2E_HOME/before.png[1024x700+0+0]" "$E2E_HOME/after.png[1024x700+0+0]" null: 2>&1)" == 0 ]] ||
    fail "$how during Choose...: the exit installed the preview"
done
echo "PASS"
