#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running Kadenzo need, if any are
# missing. As root it runs apt-get; with sudo it asks sudo; otherwise it prints the one line to
# run and stops, so that nothing half-installs.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libfltk1.3-dev fluid libfluidsynth-dev libpulse-dev fluidsynth fluid-soundfont-gm
  libx11-dev libxss-dev libxinerama-dev libxres-dev libxft-dev libsystemd-dev libfreetype-dev libfontconfig-dev
  libwayland-dev wayland-protocols plasma-wayland-protocols fonts-dejavu-core
  libxkbcommon-dev libxext-dev libxdamage-dev xvfb
  libgtest-dev libgmock-dev libbenchmark-dev
)
if [ "${1:-}" = "--test" ]; then
  packages+=(xvfb xauth xdotool x11-utils imagemagick sox clang libclang-rt-14-dev
             timgm6mb-soundfont pulseaudio pulseaudio-utils openttd-openmsx python3 libxtst-dev dbus-daemon
             openbox icewm xscreensaver xscreensaver-data xserver-xephyr xautolock xss-lock xsecurelock
             x11-xserver-utils x11-apps sway swayidle xwayland mutter wtype grim weston gcovr clang-format-16 desktop-file-utils
             zlib1g-dev ffmpeg python3-dbusmock)
fi

# `make deb`: Debian's packaging tools and the checks on their result.
if [ "${1:-}" = "--deb" ]; then
  packages+=(debhelper dpkg-dev lintian desktop-file-utils git)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing Debian packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  sudo DEBIAN_FRONTEND=noninteractive apt-get update -qq
  sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Kadenzo needs these packages. Please run, then try again:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
