#!/bin/sh
# Runs the display benchmark on a private 24-bit Xvfb of 1920x1080 with MIT-SHM.
#   bench/run_display_bench.sh [build-dir] [benchmark options...]
# e.g. bench/run_display_bench.sh build --benchmark_min_time=0.5
# The server picks a free display number and reports it through -displayfd; it is stopped (by
# its own process id) when the benchmark has exited.
set -eu
build=${1:-build}
if [ $# -gt 0 ]; then shift; fi
program="$build/bench/bench_display"
[ -x "$program" ] || { echo "run_display_bench.sh: $program not found (build the project first)" >&2; exit 1; }

fifo_dir=$(mktemp -d)
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$fifo_dir"' EXIT
mkfifo "$fifo_dir/fd"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo_dir/fd" 2>"$fifo_dir/xvfb.log" &
xvfb=$!
read -r number <"$fifo_dir/fd" || { cat "$fifo_dir/xvfb.log" >&2; exit 1; }
# Repetitions of the benchmarks are interleaved, so that a change of machine load hits both sides.
DISPLAY=":$number" "$program" --benchmark_enable_random_interleaving=true "$@"
