#!/usr/bin/env bash
# A second Tavrel started while one runs on the same settings shows the first one's main window
# and ends, touching none of its files and adding no tray icon. A Tavrel killed with SIGKILL
# leaves nothing that keeps the next one from starting, and of two started at the same moment
# exactly one stays; so it does where no lock file can be made at all (a read-only settings
# folder and no runtime folder).
TAVREL=$1
source "$(dirname "$0")/lib.sh"

tray_icons() { xwininfo -root -tree 2>/dev/null | awk '/"panel"/{p=1} p && /\("tavrel" "Tavrel"\)/' | wc -l; }
running() { local n=0 pid; for pid in "$@"; do kill -0 "$pid" 2>/dev/null && n=$((n + 1)); done; echo $n; }
files() { find "$CONFIG" "$DATA" -type f -exec cksum {} + | sort; }
# The runtime folder of a desktop session, private to the test.
export XDG_RUNTIME_DIR=$E2E_HOME/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"

start_tavrel
wait_for 10 has_tray_icon || fail "the tray icon did not appear"
wait_for 5 test -f "$CONFIG/Desktop.ini" || fail "the desktop settings store was not created"
sleep 0.5
before=$(files)
main_window >/dev/null && fail "the main window shows before anyone asked for it"

second=0
timeout 20 "$TAVREL" >"$E2E_HOME/second.log" 2>&1 || second=$?
[[ $second -eq 0 ]] || fail "the second copy ended with status $second: $(cat "$E2E_HOME/second.log")"
wait_for 5 main_window >/dev/null || fail "the first copy did not show its main window"
kill -0 "$TAVREL_PID" || fail "the first copy ended"
[[ $(tray_icons) -eq 1 ]] || fail "$(tray_icons) tray icons"
[[ "$(files)" == "$before" ]] || fail "the second copy changed the files of the first"
[[ -z "$(find "$CONFIG" -name 'instance-*')" ]] || fail "the lock is in the settings folder, not the runtime folder"

# Asked again with the window already open: it stays, and the second copy still ends at once.
timeout 20 "$TAVREL" >"$E2E_HOME/second.log" 2>&1 || fail "the third copy did not end cleanly"
main_window >/dev/null || fail "the main window went"

# SIGKILL: the lock goes with the process, the socket's name is taken over.
kill -KILL "$TAVREL_PID"
wait "$TAVREL_PID" 2>/dev/null || true
start_tavrel
wait_for 10 has_tray_icon || fail "no Tavrel started after one was killed"
sleep 0.5
kill -0 "$TAVREL_PID" || fail "the Tavrel started after a killed one ended: $(cat "$E2E_HOME/tavrel.log")"
kill -KILL "$TAVREL_PID"
wait "$TAVREL_PID" 2>/dev/null || true
TAVREL_PID=""

# Two at once: one runs, the other asks it for its window and ends.
"$TAVREL" >"$E2E_HOME/a.log" 2>&1 &
a=$!
"$TAVREL" >"$E2E_HOME/b.log" 2>&1 &
b=$!
wait_for 15 bash -c "[[ \$(kill -0 $a 2>/dev/null && echo 1)\$(kill -0 $b 2>/dev/null && echo 1) == 1 ]]" ||
  fail "not exactly one of two copies started at once stayed ($(running $a $b) run)"
TAVREL_PID=$a
kill -0 "$a" 2>/dev/null || TAVREL_PID=$b
ended=$a
[[ $TAVREL_PID == "$a" ]] && ended=$b
status=0
wait "$ended" || status=$?
[[ $status -eq 0 ]] || fail "the copy that ended did so with status $status"
wait_for 10 has_tray_icon || fail "the remaining copy has no tray icon"
wait_for 5 main_window >/dev/null || fail "the remaining copy did not show its main window"
sleep 0.5
[[ $(tray_icons) -eq 1 ]] || fail "$(tray_icons) tray icons after two started at once"
stop_tavrel TERM

# A read-only settings folder and no runtime folder: of several copies started at once one runs
# (as an ordinary user: root writes into a read-only folder).
as_ordinary_user
unset XDG_RUNTIME_DIR
locked_home=$E2E_HOME/read-only-home
mkdir -p "$locked_home/.config/tavrel" "$locked_home/.local/share"
[[ $(id -u) -eq 0 ]] && chown -R 65534:65534 "$locked_home"
chmod 0500 "$locked_home/.config/tavrel"
copies=()
for i in 1 2 3 4 5; do
  HOME=$locked_home "${as_user[@]}" "$TAVREL" >"$E2E_HOME/copy-$i.log" 2>&1 &
  copies+=($!)
done
one_runs() { [[ $(running "${copies[@]}") -eq 1 ]]; }
wait_for 20 one_runs || fail "$(running "${copies[@]}") of 5 copies on a read-only settings folder run"
sleep 1
one_runs || fail "$(running "${copies[@]}") of 5 copies on a read-only settings folder run"
[[ $(tray_icons) -eq 1 ]] || fail "$(tray_icons) tray icons of copies on a read-only settings folder"
for pid in "${copies[@]}"; do
  kill -0 "$pid" 2>/dev/null && { kill -KILL "$pid"; wait "$pid" 2>/dev/null || true; continue; }
  status=0
  wait "$pid" || status=$?
  [[ $status -eq 0 ]] || fail "a copy that gave way ended with status $status"
done
echo "PASS"
