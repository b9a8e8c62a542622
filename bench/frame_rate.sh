#!/usr/bin/env bash
# Frames per second of the whole program beside its floor (the same loop presenting a cleared
# frame only), headless and under Xvfb, medians of a few runs. Not a test: it asserts nothing.
#   bench/frame_rate.sh [build-dir] [seconds] [runs]
set -euo pipefail
build=${1:-build}
seconds=${2:-3}
runs=${3:-3}
export LP_NUM_THREADS=${LP_NUM_THREADS:-2} XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp}

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

measure() {  # binary host
    for _ in $(seq "$runs"); do "$build/$1" "$2" "$seconds"; done | median
}

report() {  # host label
    local program floor
    program=$(measure frame_rate "$1")
    floor=$(measure frame_rate_floor "$1")
    awk -v l="$2" -v p="$program" -v f="$floor" \
        'BEGIN { printf "%-10s program %8.1f fps   floor %8.1f fps   ratio %.2f\n", l, p, f, (f > 0 ? p / f : 0) }'
}

SDL_VIDEODRIVER=offscreen report headless headless

Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp 4>/tmp/frame_rate_display.$$ 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -f /tmp/frame_rate_display.$$' EXIT
for _ in $(seq 50); do [ -s /tmp/frame_rate_display.$$ ] && break; sleep 0.1; done
DISPLAY=:$(cat /tmp/frame_rate_display.$$) SDL_VIDEODRIVER=x11 report x11 Xvfb
