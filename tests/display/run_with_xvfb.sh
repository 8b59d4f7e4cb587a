#!/bin/sh
# Runs one test program against a private Xvfb server.
#
# Usage: run_with_xvfb.sh SCREEN [XVFB-OPTION...] -- PROGRAM [ARGUMENT...]
#   SCREEN is WIDTHxHEIGHTxDEPTH, e.g. 1280x1024x24.
#
# The library keeps its X connection for the life of the process, so each server configuration
# gets its own server and its own test process. The server picks a free display number and
# reports it through -displayfd; the server is ended only after the program has exited.
set -u
screen=$1
shift
xvfb_options=""
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    xvfb_options="$xvfb_options $1"
    shift
done
if [ $# -eq 0 ]; then
    echo "run_with_xvfb.sh: missing -- PROGRAM" >&2
    exit 2
fi
shift

workdir=$(mktemp -d "${TMPDIR:-/tmp}/vexa-xvfb.XXXXXX") || exit 2
fifo="$workdir/displayfd"
mkfifo "$fifo" || exit 2

# shellcheck disable=SC2086
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset $xvfb_options 3>"$fifo" \
    >"$workdir/xvfb.log" 2>&1 &
server=$!

cleanup() {
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The read returns once the server writes its display number, or with nothing when it died.
number=$(head -n 1 "$fifo")
if [ -z "$number" ]; then
    echo "run_with_xvfb.sh: Xvfb did not start:" >&2
    cat "$workdir/xvfb.log" >&2
    exit 2
fi

DISPLAY=":$number"
export DISPLAY
"$@"
status=$?
exit $status
