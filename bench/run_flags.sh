#!/bin/sh
# Builds the benchmarks with the flags users compile the header with, and runs them.
#
#   bench/run_flags.sh [benchmark ...]     default: bench_resize bench_blob_field
#
# The library's speed is decided by the user's compiler and flags, so each flag set gets a build
# directory of its own, build-bench/<compiler>_<level>, configured with exactly those flags (no
# build type adds its own, the target does not add -ffp-contract=off, no -march). The sets are
# g++ -O2, g++ -O3, clang++ -O2 and clang++ -O3; FLAG_SETS replaces them, as space-separated
# compiler:flags pairs with commas for spaces, e.g.
#
#   FLAG_SETS="g++:-O2 g++:-O2,-march=native" bench/run_flags.sh bench_resize
#
# Extra arguments for every benchmark program go in BENCH_ARGS (for example
# BENCH_ARGS=--benchmark_filter=linear). Each program prints its ratio table at the end.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
sets=${FLAG_SETS:-"g++:-O2 g++:-O3 clang++:-O2 clang++:-O3"}
if [ $# -gt 0 ]; then programs="$*"; else programs="bench_resize bench_blob_field"; fi
jobs=${JOBS:-4}

for set in $sets; do
    cxx=${set%%:*}
    flags=$(echo "${set#*:}" | tr ',' ' ')
    dir="$root/build-bench/$(echo "${cxx}_${flags}" | tr -c 'A-Za-z0-9_\n' '_')"
    cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_COMPILER="$cxx" \
        -DCMAKE_CXX_FLAGS="$flags -DNDEBUG" -DVEXA_FP_CONTRACT_OFF=OFF -DVEXA_BUILD_TESTS=OFF >/dev/null
    cmake --build "$dir" -j "$jobs" --target $programs >/dev/null
    for program in $programs; do
        echo "=== $program, $cxx $flags"
        # The ratio tables go to standard output after the per-benchmark lines.
        "$dir/bench/$program" ${BENCH_ARGS:-} 2>/dev/null
    done
done
