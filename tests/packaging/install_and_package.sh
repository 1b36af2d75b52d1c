#!/usr/bin/env bash
# Installs the build into a private prefix and checks the XDG places; builds the Debian package,
# checks its control data, installs it with dpkg into a private root, lets apt resolve it against
# this system without installing, and removes it again.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-pkg.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
id=org.tavrel.Tavrel
sizes=(16 22 24 32 48 64 128 256)

# checks_tree <root> <prefix> <sysconf>: the files an install puts under a root.
check_tree() {
  local root=$1 prefix=$2 sysconf=$3 size file
  [[ -x "$root$prefix/bin/tavrel" ]] || fail "no executable $prefix/bin/tavrel"
  for file in "$root$prefix/share/applications/$id.desktop" "$root$sysconf/xdg/autostart/$id.desktop"; do
    [[ -f "$file" ]] || fail "missing ${file#"$root"}"
    desktop-file-validate "$file" || fail "${file#"$root"} does not validate"
  done
  local entry="$root$prefix/share/applications/$id.desktop"
  grep -qx 'Exec=tavrel' "$entry" || fail "the menu entry does not start tavrel"
  grep -qx "Icon=$id" "$entry" || fail "the menu entry does not name the icon $id"
  grep -q '^Categories=.*Settings;' "$entry" || fail "the menu entry has no main category"
  grep -q '^Keywords=.*wallpaper;' "$entry" || fail "the menu entry has no keywords"
  # The session start entry is off until the user turns it on.
  grep -qx 'Hidden=true' "$root$sysconf/xdg/autostart/$id.desktop" || fail "the autostart entry is on"
  # A session start entry left behind by a removed program must not fail at every login.
  grep -qx 'TryExec=tavrel' "$root$sysconf/xdg/autostart/$id.desktop" || fail "the autostart entry has no TryExec"
  check_copyright "$root$prefix/share/doc/tavrel/copyright"
  for size in "${sizes[@]}"; do
    file="$root$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
    [[ -f "$file" ]] || fail "no ${size}x${size} icon"
    [[ "$(identify -format '%wx%h' "$file")" == "${size}x${size}" ]] || fail "the ${size}x${size} icon is $(identify -format '%wx%h' "$file")"
  done
  [[ -f "$root$prefix/share/icons/hicolor/scalable/apps/$id.svg" ]] || fail "no scalable icon"
}

# check_copyright <file>: Debian's machine-readable copyright file, with LICENSE's terms.
licence=$(dirname "$0")/../../LICENSE
check_copyright() {
  [[ -f "$1" ]] || fail "no copyright file ${1#"$work"}"
  head -n1 "$1" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in Debian's machine-readable format"
  grep -qx 'Copyright: 2026 The Tavrel developers' "$1" || fail "the copyright file names no holder"
  grep -qx 'License: Expat' "$1" || fail "the copyright file names no MIT (Expat) licence"
  grep -qx 'Copyright (c) 2026 The Tavrel developers' "$licence" || fail "LICENSE names no holder"
  # The licence's terms, as the file's text lines (" ." for an empty one).
  diff <(sed -n '/^Permission is hereby granted/,$p' "$licence") \
       <(sed -n '/^License: Expat$/,$p' "$1" | tail -n +2 | sed -e 's/^ \.$//' -e 's/^ //') >&2 ||
    fail "the copyright file's licence differs from LICENSE"
}

# cmake --install into a prefix of the test's own: everything below it, also the autostart entry.
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log"
check_tree "$work/prefix" "" "/etc"
# Nothing outside the XDG places (no tests, no benchmarks, no static libraries).
unexpected=$(cd "$work/prefix" && find . -type f | grep -v -e '^\./bin/tavrel$' -e '^\./share/applications/' \
  -e '^\./share/icons/hicolor/' -e '^\./etc/xdg/autostart/' -e '^\./share/doc/tavrel/copyright$' || true)
[[ -z "$unexpected" ]] || fail "cmake --install put unexpected files: $unexpected"

# The Debian package.
mkdir "$work/pkg"
(cd "$work/pkg" && cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=("$work"/pkg/tavrel_*.deb)
[[ ${#debs[@]} -eq 1 && -f "${debs[0]}" ]] || fail "cpack made no single tavrel package: ${debs[*]}"
deb=${debs[0]}
[[ "$(dpkg-deb -f "$deb" Package)" == tavrel ]] || fail "the package is not named tavrel"
[[ "$(dpkg-deb -f "$deb" Architecture)" == "$(dpkg --print-architecture)" ]] || fail "wrong architecture"
depends=$(dpkg-deb -f "$deb" Depends)
# What nothing links: Qt's Wayland platform plugin, its WebP and TIFF readers, xdg-open, the icon
# theme's folders.
for needed in qt6-wayland qt6-image-formats-plugins xdg-utils hicolor-icon-theme libqt6gui6 \
  libqt6svg6 libqt6widgets6 libqt6dbus6 libjpeg62-turbo libx11-6 libglib2.0-0; do
  [[ ",$depends," =~ [,\ ]$needed[\ ,] ]] || fail "the package does not depend on $needed: $depends"
done
[[ "$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles)" == "/etc/xdg/autostart/$id.desktop" ]] ||
  fail "the autostart entry is not a conffile"

# dpkg into a root of the test's own (its dependencies are this system's, not the root's).
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg_root() { dpkg --root="$root" --log=/dev/null --force-depends --force-not-root --force-script-chrootless "$@"; }
dpkg_root -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i failed"; }
[[ "$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' tavrel)" == "install ok installed" ]] ||
  fail "dpkg does not list tavrel as installed"
check_tree "$root" /usr /etc
# The packaged (stripped) binary still links against what this system has.
if ldd "$root/usr/bin/tavrel" | grep -q 'not found'; then fail "the packaged binary misses libraries"; fi

# apt resolves the package against this system's packages (a simulation changes nothing).
(cd "$work/pkg" && apt-get -s install "./$(basename "$deb")" >"$work/apt.log" 2>&1) ||
  { cat "$work/apt.log" >&2; fail "apt cannot install the package"; }
grep -q '^Inst tavrel ' "$work/apt.log" || { cat "$work/apt.log" >&2; fail "apt would not install tavrel"; }

# Removing takes the program away and keeps the administrator's conffile until a purge.
dpkg_root -r tavrel >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -r failed"; }
[[ ! -e "$root/usr/bin/tavrel" && ! -e "$root/usr/share/applications/$id.desktop" ]] || fail "dpkg -r left the program"
[[ -f "$root/etc/xdg/autostart/$id.desktop" ]] || fail "dpkg -r removed the conffile"
dpkg_root -P tavrel >>"$work/dpkg.log" 2>&1 || fail "dpkg -P failed"
[[ ! -e "$root/etc/xdg/autostart/$id.desktop" ]] || fail "dpkg -P kept the conffile"
echo PASS
