#!/bin/sh
# Builds the transform fuzz target in the fuzz configuration (scripts/configure.sh fuzz: clang,
# libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) into build-fuzz/ and runs it from the
# committed corpus.
#
#   fuzz/run.sh [seconds]      default 60; exits non-zero when the target finds a fault
#
# New inputs found during the run go to build-fuzz/corpus, never into the committed fuzz/corpus;
# a crashing input is written to build-fuzz/ as crash-<hash>. Inputs that once failed are kept in
# the committed corpus as regression-*, so every run replays them first.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out="$root/build-fuzz"
seconds=${1:-60}

"$root/scripts/configure.sh" fuzz "$out"
cmake --build "$out" -j"$(nproc)" --target fuzz_transform
target="$out/fuzz/fuzz_transform"
mkdir -p "$out/corpus"

# Replay the committed corpus first (regression inputs included), then explore for the given time.
"$target" -runs=0 "$here/corpus"
exec "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/" "$out/corpus" "$here/corpus"
