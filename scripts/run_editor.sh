#!/usr/bin/env bash
# Builds the Blobs Editor and runs it on the X display named by DISPLAY.
#
# Without a display (DISPLAY unset, or no server answering there) it says so and shows instead
# that the editor works: it runs the editor on a private Xvfb, saves a screenshot of the help
# screen, creates blobs with a few clicks, drags one, removes one with the right button, saves a
# screenshot of the result into the build tree, ends the editor with Escape and exits 0. No server, window or shared-memory segment outlives it, also
# when it is interrupted.
#
#   scripts/run_editor.sh              on the display, or the demonstration without one
#   scripts/run_editor.sh --headless   the demonstration, display or not
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
editor="$root/build/blob_editor"
screenshot="$root/build/blob_editor.png"
help_screenshot="$root/build/blob_editor_help.png"

# ---- The demonstration, run by with_xvfb.sh with DISPLAY set to its private server ----------

editor_pid=""

# Ends the editor if it still runs and removes any shared-memory segment it created; a segment
# is marked for removal as soon as the server has attached it, so one can only be left by an
# editor killed in between.
stop_editor() {
    if [ -n "$editor_pid" ]; then
        kill "$editor_pid" 2>/dev/null || true
        wait "$editor_pid" 2>/dev/null || true
        local id
        for id in $(ipcs -m -p 2>/dev/null | awk -v pid="$editor_pid" '$3 == pid { print $1 }'); do
            ipcrm -m "$id" 2>/dev/null || true
        done
        editor_pid=""
    fi
}

fail() {
    echo "run_editor.sh: $*" >&2
    exit 1
}

# Polls a command every 20 ms for up to 5 s; true once it succeeds.
eventually() {
    local _
    for _ in $(seq 250); do
        "$@" && return 0
        sleep 0.02
    done
    return 1
}

# The editor's top-level window, once it is mapped, and the screen position of its drawing area
# (inside its border: xdotool's --window coordinates would count the border in).
find_window() {
    window=$(xdotool search --onlyvisible --name '^Blobs Editor$' 2>/dev/null | head -n 1)
    [ -n "$window" ] || return 1
    local info
    info=$(xwininfo -id "$window")
    origin_x=$(($(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info") + $(sed -n 's/^ *Border width: *//p' <<<"$info")))
    origin_y=$(($(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info") + $(sed -n 's/^ *Border width: *//p' <<<"$info")))
}

# Moves the pointer to (x, y) of the drawing area, then runs the further xdotool commands given.
point_at() {
    local x=$1 y=$2
    shift 2
    xdotool mousemove $((origin_x + x)) $((origin_y + y)) "$@"
}

# The colour at (x, y) of the editor's window as "R G B", read back from the server.
pixel() {
    xwd -id "$window" -silent -nobdrs | convert xwd:- -crop "1x1+$1+$2" +repage -depth 8 txt:- |
        sed -n 's/.*#\([0-9A-Fa-f]\{2\}\)\([0-9A-Fa-f]\{2\}\)\([0-9A-Fa-f]\{2\}\).*/\1 \2 \3/p' |
        { read -r r g b && echo "$((16#$r)) $((16#$g)) $((16#$b))"; }
}

# Whether a blob's body covers (x, y): every blob colour has a channel of 255, which neither the
# background gradient (254 at most) nor the help screen's grey has, and is not the white of the
# help screen's letters.
shows_blob() {
    local r g b
    read -r r g b <<<"$(pixel "$1" "$2")"
    { [ "$r" = 255 ] || [ "$g" = 255 ] || [ "$b" = 255 ]; } && ! { [ "$r" = 255 ] && [ "$g" = 255 ] && [ "$b" = 255 ]; }
}
shows_no_blob() { ! shows_blob "$@"; }
shows_help() { [ "$(pixel 0 0)" = "100 100 100" ]; }

# Presses a button at (x, y) of the window and keeps it down for a few frames of 25 ms, so that
# the editor sees it however its frames fall.
click() {
    point_at "$1" "$2" mousedown "$3"
    sleep 0.1
    xdotool mouseup "$3"
    sleep 0.1
}

drive() {
    trap stop_editor EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    "$editor" &
    editor_pid=$!
    eventually find_window || fail "the editor opened no window"
    # The empty scene shows the help screen: white letters on grey.
    eventually shows_help || fail "the editor shows no help screen"
    xwd -id "$window" -silent -nobdrs | convert xwd:- "$help_screenshot"
    # Input sent before the editor selects it is lost, and an empty scene shows nothing that tells
    # when that has happened: repeat the first click until its blob appears. A repeat that comes
    # after the blob only picks it up.
    local tries
    for tries in 1 2 3 4 5 6 7 8 9 10; do
        click 70 80 1
        shows_blob 70 80 && break
        sleep 0.2
    done

    local blobs=(70 80 200 70 150 160 80 220 230 220)  # x y of each
    local i x y
    for ((i = 0; i < ${#blobs[@]}; i += 2)); do
        x=${blobs[i]} y=${blobs[i + 1]}
        click "$x" "$y" 1
        eventually shows_blob "$x" "$y" || fail "a click at $x,$y created no blob"
    done

    # Drag the blob at (150, 160) to (170, 120) in small steps.
    point_at 150 160 mousedown 1
    sleep 0.1
    for step in 1 2 3 4 5 6 7 8 9 10; do
        point_at $((150 + 2 * step)) $((160 - 4 * step))
        sleep 0.03
    done
    xdotool mouseup 1
    eventually shows_blob 170 120 || fail "the dragged blob did not follow the pointer"

    # The right button removes the blob nearest to the pointer.
    click 225 215 3
    eventually shows_no_blob 230 220 || fail "a right click removed no blob"

    sleep 0.3  # A few frames of pulsing.
    xwd -id "$window" -silent -nobdrs | convert xwd:- "$screenshot"

    point_at 150 150 keydown Escape
    sleep 0.1
    xdotool keyup Escape
    for _ in $(seq 250); do
        kill -0 "$editor_pid" 2>/dev/null || break
        sleep 0.02
    done
    kill -0 "$editor_pid" 2>/dev/null && fail "Escape did not end the editor"
    local status=0
    wait "$editor_pid" || status=$?
    local pid=$editor_pid
    editor_pid=""
    [ "$status" -eq 0 ] || fail "the editor ended with status $status"
    # The server detaches the segment when the editor's connection closes.
    eventually no_segment_of "$pid" || fail "the editor left a shared-memory segment behind"
    echo "The editor created 5 blobs, followed a drag, removed a blob and ended on Escape with status 0."
    echo "Screenshots: $help_screenshot (the help screen at the start), $screenshot (after the edits)"
}

no_segment_of() { ! ipcs -m -p 2>/dev/null | awk -v pid="$1" '$3 == pid { found = 1 } END { exit !found }'; }

if [ "${1:-}" = "--drive" ]; then
    drive
    exit 0
fi

# ---- Build, then run -------------------------------------------------------------------------

trap 'exit 130' INT
trap 'exit 143' TERM
headless=0
[ "${1:-}" = "--headless" ] && headless=1
scripts/install_deps.sh editor x11-utils
for tool in cmake g++ xdpyinfo; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install_deps.sh editor x11-utils installs it)"
done
mkdir -p build
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >build/configure.log 2>&1 || { cat build/configure.log; exit 1; }
cmake --build build --target blob_editor -j"${VEXA_JOBS:-$(nproc)}"

if [ $headless -eq 0 ]; then
    if [ -z "${DISPLAY:-}" ]; then
        echo "No X display (DISPLAY is not set): running the editor on a private Xvfb to show that it works."
    elif ! xdpyinfo >/dev/null 2>&1; then
        echo "No X display (nothing answers at DISPLAY=$DISPLAY): running the editor on a private Xvfb to show that it works."
    else
        exec "$editor"
    fi
fi
scripts/install_deps.sh demo
# Every tool the demonstration uses, checked before it starts rather than missed half-way.
for tool in xdotool xwininfo xwd convert ipcs ipcrm awk sed seq; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install_deps.sh demo installs the tools)"
done
exec scripts/with_xvfb.sh 640x480x24 -- "$0" --drive
