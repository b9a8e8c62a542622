#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages that the build, the tests and the program need.
# Does nothing when they are all present; uses sudo when not run as root.
set -euo pipefail

packages=(
  cmake g++ clang make pkg-config
  libsdl2-dev libepoxy-dev libegl-dev libx11-dev libxrandr-dev
  libgl1-mesa-dri libegl-mesa0 libdecor-0-plugin-1-cairo
  libfreetype-dev libfontconfig-dev fonts-liberation2
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool imagemagick jwm weston xwayland
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
