#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Tavrel need, when any is missing.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build make pkg-config clang libclang-rt-14-dev
  qt6-base-dev qt6-qpa-plugins fonts-dejavu-core libjpeg62-turbo-dev libx11-dev libglib2.0-dev
  qt6-svg-dev libqt6svg6 qt6-image-formats-plugins
  libxres-dev libxfixes-dev libglib2.0-bin libx11-xcb-dev libxrandr-dev
  dbus-daemon dconf-service dconf-gsettings-backend gsettings-desktop-schemas cinnamon-desktop-data
  mate-desktop-common hsetroot dconf-cli
  googletest libgtest-dev libbenchmark-dev
  xvfb xauth trayer xdotool wmctrl imagemagick x11-utils x11-xserver-utils xfonts-base
  dpkg-dev desktop-file-utils
  dbus-daemon xfdesktop4 xfconf openbox sway swaybg grim nodejs
  plasma-desktop plasma-workspace kded5 kactivitymanagerd breeze
  dbus-bin xdg-utils file
  qt6-wayland debootstrap weston libwayland-dev libwayland-bin
  waybar
  gnome-shell xwayland
)

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing missing packages: ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  SUDO=(sudo -n)
elif command -v sudo >/dev/null 2>&1 && [[ -t 0 ]]; then
  SUDO=(sudo)
else
  echo "Cannot install packages without root. Run this, then try again:" >&2
  echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if ! "${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
  "${SUDO[@]}" apt-get update
  "${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
