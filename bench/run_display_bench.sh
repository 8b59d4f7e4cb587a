#!/bin/sh
# Runs a benchmark that needs a screen (bench_display by default, or bench_editor_frame) on a
# private 24-bit X server of 1920x1080 with MIT-SHM, started (and stopped afterwards) by
# scripts/with_xvfb.sh.
#   bench/run_display_bench.sh [build-dir] [program] [benchmark options...]
# e.g. bench/run_display_bench.sh build --benchmark_min_time=0.5
#      bench/run_display_bench.sh build bench_editor_frame
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
if [ $# -gt 0 ]; then shift; fi
name=bench_display
case "${1:-}" in
    bench_*) name=$1; shift ;;
esac
program="$build/bench/$name"
[ -x "$program" ] || { echo "run_display_bench.sh: $program not found (build the project first)" >&2; exit 1; }
# Repetitions of the benchmarks are interleaved, so that a change of machine load hits both sides.
exec "$root/scripts/with_xvfb.sh" 1920x1080x24 -- "$program" --benchmark_enable_random_interleaving=true "$@"
