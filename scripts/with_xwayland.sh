#!/usr/bin/env bash
# Runs one program against a private rootless Xwayland over a headless Wayland compositor
# (weston), with no X window manager: a server that maps windows without exposing them. Both are
# stopped when the program ends; the program's exit status is passed on.
#
# Usage: scripts/with_xwayland.sh PROGRAM [ARGUMENT...]
#
# The compositor gets a runtime directory of its own and its packaged configuration only
# (--no-config). Every wait for the servers is bounded; a server that does not come up is a
# failure (exit 2) with its log. They are stopped by their process ids.
set -u

[ $# -ge 1 ] || { echo "usage: with_xwayland.sh PROGRAM [ARGUMENT...]" >&2; exit 2; }

need() {
    command -v "$1" >/dev/null || { echo "with_xwayland.sh: $1 is not installed (Debian: $2)" >&2; exit 2; }
}
need weston weston
need Xwayland xwayland
for tool in mktemp mkfifo timeout head seq sleep cat rm mkdir chmod; do need "$tool" coreutils; done
need setsid util-linux

# How long each server may take to come up, in seconds.
start_timeout=20

workdir=$(mktemp -d "${TMPDIR:-/tmp}/vexa-xwayland.XXXXXX") || exit 2
chmod 700 "$workdir"
pids=()  # Started processes, stopped in reverse order.

cleanup() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null
        wait "${pids[i]}" 2>/dev/null
    done
    rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# fail WHAT LOG: reports a server that did not come up.
fail() {
    echo "with_xwayland.sh: $1 did not start:" >&2
    cat "$2" >&2
    exit 2
}

export XDG_RUNTIME_DIR="$workdir/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR" || exit 2
socket=wayland-vexa
setsid weston --backend=headless-backend.so --no-config --idle-time=0 --socket="$socket" \
    >"$workdir/weston.log" 2>&1 &
pids+=($!)
ready=0
for _ in $(seq $((start_timeout * 20))); do
    [ -S "$XDG_RUNTIME_DIR/$socket" ] && { ready=1; break; }
    kill -0 "${pids[-1]}" 2>/dev/null || break
    sleep 0.05
done
[ $ready -eq 1 ] || fail weston "$workdir/weston.log"

fifo="$workdir/displayfd"
mkfifo "$fifo" || exit 2
WAYLAND_DISPLAY=$socket setsid Xwayland -rootless -nolisten tcp -displayfd 3 3>"$fifo" >"$workdir/xwayland.log" 2>&1 &
pids+=($!)
# The read returns once the server writes its number, or with nothing when it died.
number=$(timeout "$start_timeout" head -n 1 "$fifo")
[ -n "$number" ] || fail Xwayland "$workdir/xwayland.log"
export DISPLAY=":$number"
unset WAYLAND_DISPLAY

# The program runs in the background so that an interruption reaches the traps at once.
"$@" &
pids+=($!)
wait "${pids[-1]}"
status=$?
unset 'pids[-1]'
exit $status
