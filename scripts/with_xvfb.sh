#!/usr/bin/env bash
# Runs one program against a private X server, which is stopped when the program ends. Tests,
# benchmarks and scripts/run_editor.sh all start their servers through this script.
#
# Usage: scripts/with_xvfb.sh [--wm [MANAGER]] SCREEN [SERVER-OPTION...] -- PROGRAM [ARGUMENT...]
#   SCREEN   WIDTHxHEIGHTxDEPTH, e.g. 1280x1024x24
#   --wm     also start a window manager and wait until it manages the screen: MANAGER is
#            openbox (the default), fluxbox or icewm; --wm=MANAGER works too. The managers run
#            with their packages' default configuration, never one of the user's.
#
# The environment variable VEXA_X_SERVER chooses the server: "xvfb" (the default) or "xephyr", a
# Xephyr server of that screen nested in an Xvfb of 24 bits, so that the same tests run on a
# second implementation. When the server refuses the configuration, the script exits with 77,
# which the test suite reports as skipped, after saying why; so does a server that will not make
# a screen of the depth asked for (some servers refuse 8 or 15 bits: "Couldn't add screen").
#
# The library keeps its X connection for the life of the process, so every server configuration
# gets its own server and its own program. Each server picks a free display number and reports it
# through -displayfd. The program, the window manager and the servers are stopped by their process
# ids when the program ends or the script is interrupted; the program's exit status is passed on.
set -u

usage() {
    echo "usage: with_xvfb.sh [--wm [openbox|fluxbox|icewm]] WIDTHxHEIGHTxDEPTH [SERVER-OPTION...] -- PROGRAM [ARGUMENT...]" >&2
    exit 2
}

# need TOOL PACKAGE: stops with a message when a tool the script uses is not installed.
need() {
    command -v "$1" >/dev/null || { echo "with_xvfb.sh: $1 is not installed (Debian: $2)" >&2; exit 2; }
}
for tool in mktemp mkfifo head seq sleep cat rm mkdir; do need "$tool" coreutils; done
need setsid util-linux
need grep grep
need sed sed

# How long a window manager may take to start managing the screen: generous, since the suite
# starts many servers at once on machines that may have two cores.
wm_start_seconds=60

wm=
case "${1:-}" in
--wm=*)
    wm=${1#--wm=}
    shift
    ;;
--wm)
    wm=openbox
    shift
    case "${1:-}" in openbox | fluxbox | icewm) wm=$1; shift ;; esac
    ;;
esac
case "$wm" in
"" | openbox | fluxbox | icewm) ;;
*) echo "with_xvfb.sh: unknown window manager '$wm' (openbox, fluxbox or icewm)" >&2; exit 2 ;;
esac
[ $# -ge 1 ] || usage
screen=$1
shift
server_options=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    server_options+=("$1")
    shift
done
[ $# -ge 2 ] || usage
shift
kind=${VEXA_X_SERVER:-xvfb}

workdir=$(mktemp -d "${TMPDIR:-/tmp}/vexa-x.XXXXXX") || exit 2
pids=()  # Started processes, stopped in reverse order.

# A process that is asked to end (SIGTERM) has this many tenths of a second before it is killed:
# a window manager has been seen ignoring SIGTERM (fluxbox, once), and the wait must not hang a run.
stop_grace_tenths=50

cleanup() {
    local i t
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        # Each process leads a session of its own (setsid): its group goes with it, so that no
        # helper it started (fluxbox's wallpaper setter and its xmessage) keeps it waiting.
        kill -- "-${pids[i]}" 2>/dev/null || kill "${pids[i]}" 2>/dev/null
        for ((t = 0; t < stop_grace_tenths; t++)); do
            kill -0 "${pids[i]}" 2>/dev/null || break
            sleep 0.1
        done
        kill -0 "${pids[i]}" 2>/dev/null && { kill -KILL -- "-${pids[i]}" 2>/dev/null || kill -KILL "${pids[i]}" 2>/dev/null; }
        wait "${pids[i]}" 2>/dev/null
    done
    rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# start_server NAME LOG COMMAND...: starts an X server that reports its display number on fd 3
# and sets $number; returns 1 when the server ended before it was ready.
start_server() {
    local name=$1 log=$2 fifo="$workdir/displayfd.${#pids[@]}"
    shift 2
    mkfifo "$fifo" || exit 2
    # In a session of its own, so that a Ctrl-C meant for the program does not end the server
    # under it: the server is stopped after the program.
    setsid "$@" -displayfd 3 3>"$fifo" >"$log" 2>&1 &
    pids+=($!)
    # The read returns once the server writes its number, or with nothing when it died.
    number=$(head -n 1 "$fifo")
    [ -n "$number" ] && return 0
    # A server that cannot make a screen of this depth is not broken: the configuration is
    # skipped, with the server's reason.
    local reason
    reason=$(grep -oiE "couldn't add screen[^(]*|unsupported depth[^(]*|invalid depth[^(]*" "$log" | head -n 1)
    if [ -n "$reason" ]; then
        echo "with_xvfb.sh: skipped: $name refuses the screen $screen ${server_options[*]}: $reason" >&2
        exit 77
    fi
    echo "with_xvfb.sh: $name did not start:" >&2
    cat "$log" >&2
    return 1
}

case $kind in
xvfb)
    need Xvfb xvfb
    start_server Xvfb "$workdir/xvfb.log" Xvfb -screen 0 "$screen" -nolisten tcp -noreset "${server_options[@]}" ||
        exit 2
    ;;
xephyr)
    need Xvfb xvfb
    need Xephyr xserver-xephyr
    need xdpyinfo x11-utils
    size=${screen%x*}
    start_server Xvfb "$workdir/xvfb.log" Xvfb -screen 0 "$((${size%x*} + 64))x$((${size#*x} + 64))x24" \
        -nolisten tcp -noreset || exit 2
    # Xephyr refuses some configurations that Xvfb takes (depths it cannot show on the host, for
    # one): the test is then skipped, not failed.
    DISPLAY=":$number" start_server Xephyr "$workdir/xephyr.log" Xephyr -screen "$screen" -nolisten tcp -noreset \
        -no-host-grab "${server_options[@]}" || { echo "with_xvfb.sh: skipped: Xephyr refuses $screen ${server_options[*]}" >&2; exit 77; }
    # It also falls back to another depth without a word (15 bits gives 24).
    depth=$(DISPLAY=":$number" xdpyinfo | sed -n 's/^ *depth of root window: *\([0-9]*\) planes.*/\1/p')
    if [ "$depth" != "${screen##*x}" ]; then
        echo "with_xvfb.sh: skipped: Xephyr gives a depth of $depth bits for $screen" >&2
        exit 77
    fi
    ;;
*)
    echo "with_xvfb.sh: VEXA_X_SERVER must be xvfb or xephyr, not '$kind'" >&2
    exit 2
    ;;
esac
DISPLAY=":$number"
export DISPLAY

if [ -n "$wm" ]; then
    need "$wm" "$wm"
    for tool in xprop xmessage xwininfo; do need "$tool" x11-utils; done
    # Each manager gets the configuration its package installs: a home of its own in the work
    # directory, so that nothing of the user's is read or written.
    mkdir -p "$workdir/home"
    case $wm in
    openbox) wm_command=(openbox --sm-disable --config-file /etc/xdg/openbox/rc.xml) ;;
    fluxbox) wm_command=(fluxbox) ;;
    icewm) wm_command=(icewm) ;;
    esac
    HOME="$workdir/home" setsid "${wm_command[@]}" >"$workdir/wm.log" 2>&1 &
    pids+=($!)
    # A manager announces itself on the root window once it manages the screen, and may do so
    # before it takes new windows: it is ready when it has framed a probe window. Both waits
    # share one deadline in seconds rather than a count of polls, since on a loaded machine one
    # poll (a client start-up) can itself take a large part of a second. The probe has no
    # time-out of its own, so that it cannot vanish while a slow manager is still starting; it
    # is started again should it end.
    wm_deadline=$((SECONDS + wm_start_seconds))
    while [ $SECONDS -lt $wm_deadline ]; do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
        kill -0 "${pids[-1]}" 2>/dev/null || break
        sleep 0.05
    done
    probe=
    managed=0
    while [ $SECONDS -lt $wm_deadline ] && kill -0 "${pids[-1]}" 2>/dev/null; do
        if [ -z "$probe" ] || ! kill -0 "$probe" 2>/dev/null; then
            xmessage -title vexa-wm-probe probe >/dev/null 2>&1 &
            probe=$!
        fi
        parent=$(xwininfo -tree -name vexa-wm-probe 2>/dev/null | grep "Parent window id:")
        if [ -n "$parent" ] && [[ $parent != *"(the root window)"* ]]; then
            managed=1
            break
        fi
        sleep 0.05
    done
    if [ -n "$probe" ]; then
        kill "$probe" 2>/dev/null
        wait "$probe" 2>/dev/null
    fi
    if [ $managed -eq 0 ]; then
        echo "with_xvfb.sh: $wm did not start managing windows:" >&2
        cat "$workdir/wm.log" >&2
        exit 2
    fi
fi

# The program runs in the background so that an interruption reaches the traps at once.
"$@" &
pids+=($!)
wait "${pids[-1]}"
status=$?
unset 'pids[-1]'
exit $status
