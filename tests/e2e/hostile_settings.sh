#!/usr/bin/env bash
# Settings and store files that are binary, huge, unreadable, a folder or a dangling link:
# Tavrel starts and ends (SIGTERM) cleanly with each, and loses nothing of the user's. A binary
# file keeps its bytes (the section Tavrel writes follows them); a file it cannot read is never
# written over, and the failed write is reported; a dangling link (a dotfile manager's) keeps
# being a link, to the file Tavrel made at its target.
TAVREL=$1
source "$(dirname "$0")/lib.sh"

as_ordinary_user
solid "$PICS/own.bmp" red
solid "$PICS/a.jpg" lime
elsewhere=$E2E_HOME/dotfiles
state() { if [[ -L $1 ]]; then echo "link to $(readlink "$1")"; elif [[ -d $1 ]]; then echo folder; else stat -c '%a %s' "$1" && cksum <"$1" 2>/dev/null || true; fi; }

for file in Tavrel.ini Desktop.ini; do
  section=Prefs
  [[ $file == Desktop.ini ]] && section=Desktop
  for kind in binary huge unreadable folder dangling; do
    what="$file $kind"
    rm -rf "$HOME" "$elsewhere"
    mkdir -p "$CONFIG" "$elsewhere"
    printf '[Desktop]\nWallpaper=%s\nTileWallpaper=1\nWallpaperStyle=0\n' "$PICS/own.bmp" >"$CONFIG/Desktop.ini"
    printf '[Prefs]\nFolder=%s\n' "$PICS" >"$CONFIG/Tavrel.ini"
    f=$CONFIG/$file
    rm -f "$f"
    case $kind in
      binary) head -c 4096 /dev/urandom | tr -d '[]\n\r=' >"$f" ;;
      huge) { printf '[%s]\n' "$section"; head -c $((17 << 20)) /dev/zero | tr '\0' ';'; } >"$f" ;;
      unreadable) printf '[%s]\n' "$section" >"$f" && chmod 000 "$f" ;;
      folder) mkdir "$f" ;;
      dangling) ln -s "$elsewhere/$file" "$f" ;;
    esac
    before=$(state "$f")
    cp -P "$f" "$E2E_HOME/original" 2>/dev/null || true
    [[ ${#as_user[@]} -gt 0 ]] && chown -R 65534:65534 "$HOME" "$elsewhere"

    "${as_user[@]}" env HOME="$HOME" "$TAVREL" >"$E2E_HOME/tavrel.log" 2>&1 &
    TAVREL_PID=$!
    wait_for 10 has_tray_icon || fail "$what: the tray icon did not appear"
    sleep 0.5
    stop_tavrel TERM
    grep -qiE 'AddressSanitizer|runtime error' "$E2E_HOME/tavrel.log" && fail "$what: a sanitizer report"

    case $kind in
      binary)
        cmp -s -n "$(stat -c %s "$E2E_HOME/original")" "$f" "$E2E_HOME/original" ||
          fail "$what: the file's own bytes were not kept"
        grep -aq "^\[$section\]" "$f" || fail "$what: Tavrel wrote no [$section] section" ;;
      huge | unreadable | folder)
        [[ "$(state "$f")" == "$before" ]] || fail "$what: the file was replaced or changed"
        if [[ $file == Tavrel.ini ]]; then
          grep -q '^tavrel: Unable to write to Tavrel.ini.$' "$E2E_HOME/tavrel.log" ||
            fail "$what: no report of the failed save: $(cat "$E2E_HOME/tavrel.log")"
        else
          grep -q "^tavrel: Failed to set data for 'TileWallpaper'.$" "$E2E_HOME/tavrel.log" ||
            fail "$what: no report of the failed store write: $(cat "$E2E_HOME/tavrel.log")"
        fi ;;
      dangling)
        [[ "$(state "$f")" == "$before" ]] || fail "$what: the link was replaced ($(state "$f"))"
        [[ "$(head -n1 "$elsewhere/$file")" == "[$section]" ]] || fail "$what: nothing was made at the link's target" ;;
    esac
    rm -f "$E2E_HOME/original"
  done
done
echo "PASS"
