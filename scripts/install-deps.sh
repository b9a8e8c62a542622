#!/usr/bin/env bash
# Installs the Debian/Ubuntu packages that the build, the tests and the program need, then the
# web tests' node packages (tests/web). Does nothing when they are all present; uses sudo when
# not run as root.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake g++ clang make pkg-config
  libsdl2-dev libwayland-dev libepoxy-dev libegl-dev libx11-dev libxrandr-dev libxdamage-dev
  libgl1-mesa-dri libegl-mesa0 libdecor-0-plugin-1-cairo
  libfreetype-dev libfontconfig-dev fontconfig fonts-liberation2
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xdotool imagemagick weston xwayland
  jwm twm fluxbox fvwm awesome herbstluftwm
  librsvg2-bin desktop-file-utils appstream man-db groff-base libglib2.0-bin dpkg-dev lintian
  emscripten
)
# Ubuntu has Chromium under another name, and no Firefox ESR of Debian's.
if grep -qx 'ID=ubuntu' /etc/os-release 2>/dev/null; then
  packages+=(chromium-browser)
else
  packages+=(chromium firefox-esr)
fi
# Node may come from outside Debian; Debian's packages are installed only when there is none.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The web tests' browser drivers and the benchmark's three.js, at the versions package.json pins.
pinned_installed='
  const folder = "./tests/web/";
  const pinned = require(folder + "package.json").dependencies;
  for (const [name, version] of Object.entries(pinned)) {
    let installed = null;
    try { installed = require(folder + "node_modules/" + name + "/package.json").version; } catch {}
    if (installed !== version) process.exit(1);
  }'
if ! node -e "$pinned_installed"; then
  echo "Installing tests/web's node packages"
  npm ci --prefix tests/web --no-audit --no-fund
fi
