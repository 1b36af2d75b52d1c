#!/usr/bin/env bash
# The package on a clean Debian 12, as a new user gets it: a minimal debootstrap'd root where apt
# installs the .deb with what it declares (nothing else), Tavrel started there on this test's
# Xvfb with trayer, a wallpaper switched with a click on its tray icon, "Exit Tavrel" from its
# menu; then `apt-get purge --autoremove` must leave the root as it was, file for file.
#
# The debootstrap'd base and the packages apt downloads are kept under the build tree
# (clean-root/), so that only the first run of a build tree fetches them (about a minute).
# Usage (on the display of with-xvfb.sh --tray): clean_root.sh <build dir>
set -euo pipefail
build=$(cd "$1" && pwd)
[[ $(id -u) -eq 0 ]] || { echo "SKIP: a clean root needs root (debootstrap, chroot)"; exit 77; }
command -v debootstrap >/dev/null || { echo "FAIL: debootstrap is missing (scripts/deps.sh)" >&2; exit 1; }

TAVREL=/usr/bin/tavrel
source "$(dirname "$0")/../e2e/lib.sh"
cache=$build/clean-root
scratch=""
cleanup_root() {
  [[ -n "$TAVREL_PID" ]] && kill -KILL "$TAVREL_PID" 2>/dev/null || true
  TAVREL_PID=""
  [[ -n "$scratch" ]] && rm -rf --one-file-system "$scratch"
  cleanup_e2e
}
trap cleanup_root EXIT
mkdir -p "$cache/archives/partial"

# The Debian mirror this machine's apt uses, for debootstrap and the root's sources.
debian_mirror() {
  local uri
  uri=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
    sed -n -e 's/^URIs:[[:space:]]*//p' -e 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?//p' |
    tr ' ' '\n' | grep -E '^https?://[^/]+/debian/?$' | head -n1 || true)
  echo "${uri:-http://deb.debian.org/debian}"
}

# in_root <root> <command...>: runs a command in the root with /dev, /proc and the X sockets of
# this machine; the mounts live in a namespace of their own and go with the command.
in_root() {
  local root=$1; shift
  unshare --mount --propagation private sh -c '
    root=$1; shift
    mount --bind /dev "$root/dev" && mount -t proc proc "$root/proc" &&
      mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix" &&
      mount --bind "$CLEAN_ROOT_ARCHIVES" "$root/var/cache/apt/archives" || exit 1
    exec chroot "$root" "$@"' sh "$root" "$@"
}
export CLEAN_ROOT_ARCHIVES=$cache/archives

# The base, built once per build tree: Debian 12's minimal system, its package lists, a user.
exec 9>"$cache/lock"
flock 9
base=$cache/base
if [[ ! -f "$base/.complete" ]]; then
  rm -rf --one-file-system "$base"
  mirror=$(debian_mirror)
  start=$SECONDS
  debootstrap --variant=minbase bookworm "$base" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
    { tail -n 20 "$cache/debootstrap.log" >&2; fail "debootstrap failed"; }
  printf 'deb %s bookworm main\ndeb %s bookworm-updates main\n' "$mirror" "$mirror" >"$base/etc/apt/sources.list"
  cp /etc/resolv.conf "$base/etc/resolv.conf" 2>/dev/null || true
  mkdir -p "$base/tmp/.X11-unix"
  in_root "$base" apt-get update -q >"$cache/update.log" 2>&1 || { cat "$cache/update.log" >&2; fail "apt-get update failed"; }
  in_root "$base" useradd --create-home --shell /bin/sh tester
  rm -rf "$base/var/cache/apt/archives/"*.deb
  touch "$base/.complete"
  echo "built the clean root in $((SECONDS - start)) s"
fi
scratch=$(mktemp -d "$cache/run.XXXXXX")
cp -a "$base/." "$scratch/"
flock -u 9

# Everything of the root but what changes by itself (apt's and dpkg's records, logs, caches) and
# the user's home: path, type, mode, owner, and the contents of files and links.
root_state() {
  (cd "$scratch" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./tmp -o -path ./run \
      -o -path ./var/lib/apt -o -path ./var/lib/dpkg -o -path ./var/cache -o -path ./var/log \
      -o -path ./home/tester -o -path ./.complete \) -prune -o -printf '%p %y %m %u:%g %l\n' | sort
   find . -xdev \( -path ./proc -o -path ./dev -o -path ./tmp -o -path ./var -o -path ./home \) -prune \
      -o -type f -print0 | sort -z | xargs -0 sha256sum)
}
root_state >"$E2E_HOME/before"

mkdir -p "$E2E_HOME/pkg"
(cd "$E2E_HOME/pkg" && cpack --config "$build/CPackConfig.cmake" -B "$E2E_HOME/pkg" >"$E2E_HOME/cpack.log" 2>&1) ||
  { cat "$E2E_HOME/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$E2E_HOME"/pkg/tavrel_*.deb)
cp "$deb" "$scratch/tmp/tavrel.deb"

install_deb() {
  in_root "$scratch" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    /tmp/tavrel.deb >>"$E2E_HOME/apt.log" 2>&1
}
# Lists of an earlier day may name packages the mirror has replaced since.
if ! install_deb; then
  in_root "$scratch" apt-get update -q >>"$E2E_HOME/apt.log" 2>&1 && install_deb ||
    { cat "$E2E_HOME/apt.log" >&2; fail "apt could not install the package in the clean root"; }
fi
[[ -x "$scratch/usr/bin/tavrel" ]] || fail "the package installed no /usr/bin/tavrel"
[[ -f "$scratch/usr/share/doc/tavrel/copyright" ]] || fail "the package has no copyright file"

# Tavrel as the root's user, with a folder of two pictures, on this test's screen and tray.
home=$scratch/home/tester
mkdir -p "$home/pics" "$home/.config/tavrel"
solid "$home/pics/a.jpg" red
solid "$home/pics/b.jpg" red
printf '[Prefs]\nFolder=/home/tester/pics\nRandomize=0\n' >"$home/.config/tavrel/Tavrel.ini"
chown -R --reference="$home" "$home"
in_root "$scratch" setpriv --reuid=tester --regid=tester --init-groups \
  env -i HOME=/home/tester DISPLAY="$DISPLAY" PATH=/usr/bin:/bin LANG=C.UTF-8 /usr/bin/tavrel \
  >"$E2E_HOME/tavrel.log" 2>&1 &
TAVREL_PID=$!
wait_for 20 has_tray_icon || fail "the packaged Tavrel put no icon in the tray"
# The switching click (the right button by default) installs the previewed picture.
shows_red() { [[ $(root_colour) == red ]]; }
shows_red && fail "the root window was red before the switching click"
tray_click 3
wait_for 15 shows_red || fail "after the switching click the root window shows $(root_colour), not red"
tray_click 1
wait_for 5 popup_menu >/dev/null || fail "the tray menu did not open"
xdotool key --delay 50 Up Return
wait_exit
if grep -qiE 'cannot|could not|not found|failed' "$E2E_HOME/tavrel.log"; then fail "Tavrel complained in the clean root"; fi

in_root "$scratch" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q --autoremove tavrel \
  >>"$E2E_HOME/apt.log" 2>&1 || { cat "$E2E_HOME/apt.log" >&2; fail "apt-get purge failed"; }
[[ -z "$(in_root "$scratch" dpkg-query -W -f='${db:Status-Abbrev}${Package}\n' | grep -v '^ii ' || true)" ]] ||
  fail "packages left half removed: $(in_root "$scratch" dpkg-query -W -f='${db:Status-Abbrev}${Package}\n' | grep -v '^ii ')"
root_state >"$E2E_HOME/after"
diff "$E2E_HOME/before" "$E2E_HOME/after" >&2 || fail "apt-get purge left the root changed (above)"
echo PASS
