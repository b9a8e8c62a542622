#!/usr/bin/env bash
# Regenerates docs/screenshot.png: the program on a private Xvfb server, the pointer resting
# on the large sphere so that it shows yellow.
#   scripts/screenshot.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out=docs/screenshot.png
display_file=$(mktemp)
runtime=$(mktemp -d)

Xvfb -displayfd 3 -screen 0 800x800x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb=$!
program=""
trap 'kill $program $xvfb 2>/dev/null || true; rm -rf "$display_file" "$runtime"' EXIT
for _ in $(seq 50); do [ -s "$display_file" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$display_file")

SDL_VIDEODRIVER=x11 XDG_RUNTIME_DIR=$runtime "$build/mousepicking" &
program=$!
xdotool search --sync --name "^Mouse Picking$" >/dev/null
# The large sphere's centre is drawn at (W/2 + 3W/22, 3H/11) of the 600 x 600 client area.
xdotool mousemove $((100 + 300 + 3 * 600 / 22)) $((100 + 3 * 600 / 11))
sleep 2  # past the first second, so the overlay shows a frame rate
import -window root -crop 600x600+100+100 +repage "$out"
xdotool key --window "$(xdotool search --name "^Mouse Picking$" | head -1)" Escape || true
wait $program || true
echo "saved $out"
