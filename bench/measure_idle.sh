#!/usr/bin/env bash
# What the editor costs while a user looks at it: the CPU share of one core it uses on the empty
# scene (help screen) and with one blob, and the spacing of its frame starts (the editor paces
# itself at 25 ms, 40 frames per second).
#   bench/measure_idle.sh [build-dir] [seconds per measurement]
# Runs build/blob_editor on a private Xvfb (started by scripts/with_xvfb.sh). The CPU share comes from the process's user and system
# time in /proc over the interval; the frame starts are the main thread's pacing sleeps, taken
# with strace (attached to that thread alone, so the event thread's 7 ms polls are not mixed in).
set -euo pipefail
build=${1:-build}
seconds=${2:-10}
editor="$build/blob_editor"
[ -x "$editor" ] || { echo "measure_idle.sh: $editor not found (build the project first)" >&2; exit 1; }
command -v xdotool >/dev/null || { echo "measure_idle.sh: needs xdotool" >&2; exit 1; }
command -v strace >/dev/null || { echo "measure_idle.sh: needs strace" >&2; exit 1; }

# Run again inside a private X server, which with_xvfb.sh stops when this script ends.
if [ -z "${VEXA_MEASURE_IDLE_SERVER:-}" ]; then
    VEXA_MEASURE_IDLE_SERVER=1 exec "$(dirname "$0")/../scripts/with_xvfb.sh" 1024x768x24 -- "$0" "$@"
fi

work=$(mktemp -d)
editor_pid=
cleanup() {
    [ -n "$editor_pid" ] && kill "$editor_pid" 2>/dev/null && wait "$editor_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$editor" &
editor_pid=$!
window=
for _ in $(seq 100); do
    window=$(xdotool search --name '^Blobs Editor$' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    sleep 0.05
done
[ -n "$window" ] || { echo "measure_idle.sh: the editor window did not appear" >&2; exit 1; }
sleep 1

ticks=$(getconf CLK_TCK)
# CPU time (user + system) of the editor in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$editor_pid/stat"; }

# Prints the CPU share over the interval and the spacing of the frame starts, for one scene.
measure() {
    local scene=$1 before after
    before=$(cpu_ticks)
    sleep "$seconds"
    after=$(cpu_ticks)
    local cpu
    cpu=$(awk -v t=$((after - before)) -v hz="$ticks" -v s="$seconds" 'BEGIN { printf "%.1f", 100 * t / hz / s }')
    timeout 3 strace -p "$editor_pid" -ttt -e trace=nanosleep,clock_nanosleep -o "$work/sleeps" 2>/dev/null || true
    local spacing
    spacing=$(awk '/nanosleep\(/ { t = $1; if (prev) { d = (t - prev) * 1000; n++; sum += d; if (!min || d < min) min = d; if (d > max) max = d } prev = t }
                   END { if (n) printf "%d frames, %.2f ms apart on average (min %.2f, max %.2f)", n, sum / n, min, max; else printf "no pacing sleeps seen" }' "$work/sleeps")
    echo "$scene: ${cpu}% of one core over ${seconds} s; frame starts: $spacing"
}

measure "empty scene (help screen)"
# One blob: a press in the middle of the window, held for a few frames (the editor reads the
# buttons once a frame, and a release sets them back: a plain click is over before it looks).
xdotool mousemove --window "$window" 150 150 mousedown 1
sleep 0.2
xdotool mouseup 1
sleep 1
measure "one blob"
xdotool key Escape
wait "$editor_pid"
status=$?
editor_pid=
echo "editor exited with status $status"
