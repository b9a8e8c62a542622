#!/usr/bin/env bash
# Frames per second of the whole program beside its floor (the same loop presenting a cleared
# frame only), for each device, headless and under Xvfb: medians of a few runs, then the
# ratios the software device is judged by. The program runs with the cursor at rest, as a
# new user starts it, and again with the cursor moving every frame, so that every frame is
# drawn anew. Not a test: it asserts nothing.
#   bench/frame_rate.sh [build-dir] [seconds] [runs]
set -euo pipefail
build=${1:-build}
seconds=${2:-3}
runs=${3:-3}
export LP_NUM_THREADS=${LP_NUM_THREADS:-2} XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp}

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

measure() {  # binary host device cursor
    for _ in $(seq "$runs"); do
        MOUSEPICKING_DEVICE=$3 "$build/$1" "$2" "$seconds" "$4" 2>/dev/null
    done | median
}

declare -A program
report() {  # host label
    local device floor moving
    for device in opengl software; do
        program[$2.$device]=$(measure frame_rate "$1" "$device" still)
        moving=$(measure frame_rate "$1" "$device" moving)
        floor=$(measure frame_rate_floor "$1" "$device" still)
        awk -v l="$2" -v d="$device" -v p="${program[$2.$device]}" -v m="$moving" -v f="$floor" 'BEGIN {
            printf "%-9s %-9s program %9.1f fps (cursor moving %9.1f)   floor %9.1f fps   of floor %.2f (moving %.2f)\n",
                   l, d, p, m, f, (f > 0 ? p / f : 0), (f > 0 ? m / f : 0) }'
    done
}

SDL_VIDEODRIVER=offscreen report headless headless

Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp 4>/tmp/frame_rate_display.$$ 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -f /tmp/frame_rate_display.$$' EXIT
for _ in $(seq 50); do [ -s /tmp/frame_rate_display.$$ ] && break; sleep 0.1; done
DISPLAY=:$(cat /tmp/frame_rate_display.$$) SDL_VIDEODRIVER=x11 report x11 Xvfb

awk -v s="${program[Xvfb.software]}" -v g="${program[Xvfb.opengl]}" 'BEGIN {
    printf "Xvfb: software device %.1f times OpenGL on Mesa\n", (g > 0 ? s / g : 0) }'
