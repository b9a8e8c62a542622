#!/usr/bin/env bash
# Soak: the whole program under Xvfb for a long run (ten minutes by default) with the cursor
# moving every frame, on the device it picks by itself. Prints the frame rate and the resident
# memory each minute, the growth from the first frame to the last, and the device taken.
# Not a test.
#   bench/soak.sh [build-dir] [seconds] [report-interval]
set -euo pipefail
build=${1:-build}
seconds=${2:-600}
interval=${3:-60}
export LP_NUM_THREADS=${LP_NUM_THREADS:-2} XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp}

display_file=$(mktemp)
log=$(mktemp)
result=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -f "$display_file" "$log" "$result"' EXIT
for _ in $(seq 50); do [ -s "$display_file" ] && break; sleep 0.1; done

DISPLAY=:$(cat "$display_file") SDL_VIDEODRIVER=x11 \
    "$build/frame_rate" sdl "$seconds" moving "$interval" 2>&1 >"$result" | tee "$log"
awk '/resident/ { kib = $(NF - 1); if (first == "") first = kib; last = kib }
     END { printf "resident memory: %d KiB at the first frame, %d KiB at the end, growth %d KiB\n",
                  first, last, last - first }' "$log"
awk '{ print "device: " $2 }' "$result"
