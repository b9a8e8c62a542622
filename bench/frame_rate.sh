#!/usr/bin/env bash
# Frames per second of the whole program beside its floor (the same loop presenting only a
# cleared frame, drawn anew every frame), for each device: headless, under Xvfb, and on weston
# (inside that Xvfb) through XWayland and natively on Wayland. It prints medians of a few runs,
# then how the devices compare. The program runs with the cursor moving every frame, so that
# every frame is drawn anew, and again with the cursor at rest, as a new user starts it (the
# software device then finds each frame a repeat of the last and skips it).
# The software device's program frames restore only the spans they drew, while the floor's
# frames write every pixel, so there the program can outrun its floor. Then the software
# device runs with its window resized to 1000 x 750, so that its 600 x 600 back buffer is
# stretched, beside its rate at 600 x 600.
# Every run checks that it presented on the device it asked for. Under Xvfb the script also
# starts the real program a number of times on each device (the setting names it). It prints
# the median time from exec to the first frame on the screen (and the spread), and the
# resident memory and thread count two seconds later. Then it runs build/latency on that Xvfb:
# the program's pointer-to-pixel latency and presents per second with the pointer moving,
# beside their floor, on each device.
# Not a test: it asserts nothing.
#   bench/frame_rate.sh [build-dir] [seconds] [runs] [starts]
set -euo pipefail
build=${1:-build}
seconds=${2:-3}
runs=${3:-3}
starts=${4:-9}
read -r -a devices <"$build/devices.txt"  # every device the build makes, one line
export LP_NUM_THREADS=${LP_NUM_THREADS:-2} XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp}
errors=$(mktemp)
display_file=$(mktemp)
runtime=$(mktemp -d)
samples=$(mktemp)
xvfb=
weston=
stop() {
    local pid
    for pid in $weston $xvfb; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$errors" "$display_file" "$runtime" "$samples"
}
trap stop EXIT

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# Prints "fps device"; frame_rate fails when the device is not the one asked for.
run() {  # binary host device cursor [client-size]
    if ! MOUSEPICKING_DEVICE=$3 "$build/$1" "$2" "$seconds" "$4" 0 ${5:+"$5"} 2>"$errors"; then
        echo "frame_rate.sh: $1 $2 on $3 failed:" >&2
        cat "$errors" >&2
        exit 1
    fi
}

measure() {  # binary host device cursor [client-size]
    for _ in $(seq "$runs"); do run "$@"; done | median
}

declare -A moving still
report() {  # host label
    local device floor
    for device in "${devices[@]}"; do
        moving[$2.$device]=$(measure frame_rate "$1" "$device" moving)
        still[$2.$device]=$(measure frame_rate "$1" "$device" still)
        floor=$(measure frame_rate_floor "$1" "$device" still)
        awk -v l="$2" -v d="$device" -v m="${moving[$2.$device]}" -v s="${still[$2.$device]}" \
            -v f="$floor" 'BEGIN {
            printf "%-9s %-9s program %9.1f fps (cursor at rest %9.1f)   floor %9.1f fps   of floor %.2f (at rest %.2f)\n",
                   l, d, m, s, f, (f > 0 ? m / f : 0), (f > 0 ? s / f : 0) }'
    done
}

# first_frame prints "milliseconds resident-KiB threads" for each start.
start_up() {  # device
    if ! MOUSEPICKING_DEVICE=$1 "$build/first_frame" "$build/mousepicking" "$starts" 2 \
            >"$samples" 2>"$errors"; then
        echo "frame_rate.sh: first_frame on $1 failed:" >&2
        cat "$errors" >&2
        exit 1
    fi
    local column
    for column in 1 2 3; do cut -d' ' -f$column "$samples" | median; done | paste -sd' ' |
        awk -v d="$1" -v low="$(cut -d' ' -f1 "$samples" | sort -g | head -1)" \
            -v high="$(cut -d' ' -f1 "$samples" | sort -g | tail -1)" '{
            printf "Xvfb      %-9s exec to first frame %6.1f ms (%.1f to %.1f)   resident %6d KiB   threads %d\n",
                   d, $1, low, high, $2, $3 }'
}

resized() {  # host label
    local moving_big still_big
    moving_big=$(measure frame_rate "$1" software moving 1000x750)
    still_big=$(measure frame_rate "$1" software still 1000x750)
    awk -v l="$2" -v m="$moving_big" -v s="$still_big" -v m6="${moving[$2.software]}" \
        -v s6="${still[$2.software]}" 'BEGIN {
        printf "%-9s software  client 1000 x 750: program %9.1f fps (cursor at rest %9.1f)   of 600 x 600 %.2f (at rest %.2f)\n",
               l, m, s, (m6 > 0 ? m / m6 : 0), (s6 > 0 ? s / s6 : 0) }'
}

SDL_VIDEODRIVER=offscreen report headless headless

Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp 4>"$display_file" 2>/dev/null &
xvfb=$!
for _ in $(seq 50); do [ -s "$display_file" ] && break; sleep 0.1; done
display=:$(cat "$display_file")
DISPLAY=$display SDL_VIDEODRIVER=x11 report sdl Xvfb
SDL_VIDEODRIVER=offscreen resized headless headless
DISPLAY=$display SDL_VIDEODRIVER=x11 resized sdl Xvfb
for device in "${devices[@]}"; do DISPLAY=$display SDL_VIDEODRIVER=x11 start_up "$device"; done
"$build/latency" --display="$display"

# The kiosk shell fills weston's 600 x 600 output with the one window, so nothing is stretched.
DISPLAY=$display XDG_RUNTIME_DIR=$runtime weston --backend=x11-backend.so --use-pixman \
    --socket=bench --no-config --idle-time=0 --shell=kiosk-shell.so --width=600 --height=600 \
    --xwayland 2>"$runtime/weston.log" &
weston=$!
xwayland=
for _ in $(seq 100); do
    xwayland=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$runtime/weston.log")
    [ -S "$runtime/bench" ] && [ -n "$xwayland" ] && break
    sleep 0.1
done
if [ -z "$xwayland" ]; then
    echo "frame_rate.sh: weston did not start:" >&2
    cat "$runtime/weston.log" >&2
    exit 1
fi
export XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=bench
DISPLAY=$xwayland SDL_VIDEODRIVER=x11 report sdl XWayland
DISPLAY= SDL_VIDEODRIVER=wayland report sdl Wayland

for label in Xvfb XWayland Wayland; do
    awk -v l="$label" -v ms="${moving[$label.software]}" -v mg="${moving[$label.opengl]}" \
        -v ss="${still[$label.software]}" -v sg="${still[$label.opengl]}" 'BEGIN {
        printf "%s, cursor moving: software device %.1f times OpenGL on Mesa\n",
               l, (mg > 0 ? ms / mg : 0)
        printf "%s, cursor at rest (repeated frames): software device %.1f times OpenGL on Mesa\n",
               l, (sg > 0 ? ss / sg : 0) }'
done
