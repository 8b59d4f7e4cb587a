#!/bin/sh
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# into build-fuzz/ and runs each from its committed corpus: the transforms (fuzz/corpus), then
# the file decoders - PNM family, PNG, JPEG - from fuzz/corpus-pnm, corpus-png, corpus-jpeg
# (small valid files of each kind).
#
#   fuzz/run.sh [seconds [decoder_seconds]]   defaults 60 and 20 (for each decoder); exits
#                                             non-zero when a target finds a fault
#
# New inputs found during the run go to build-fuzz/corpus, never into the committed fuzz/corpus;
# a crashing input is written to build-fuzz/ as crash-<hash>. Inputs that once failed are kept in
# the committed corpus as regression-*, so every run replays them first.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out="$root/build-fuzz"
seconds=${1:-60}
decoder_seconds=${2:-20}
cxx=${CXX_FUZZ:-clang++}

mkdir -p "$out/corpus"
"$cxx" -std=c++17 -O1 -g -fno-omit-frame-pointer \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -I"$root" "$here/fuzz_transform.cpp" -o "$out/fuzz_transform" \
    -lX11 -lXext -lXrandr -pthread

# Replay the committed corpus first (regression inputs included), then explore for the given time.
"$out/fuzz_transform" -runs=0 "$here/corpus"
"$out/fuzz_transform" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/" "$out/corpus" "$here/corpus"

# The decoders, each on its own corpus. New inputs go to build-fuzz/corpus-NAME.
for decoder in pnm png jpeg; do
    upper=$(echo "$decoder" | tr a-z A-Z)
    "$cxx" -std=c++17 -O1 -g -fno-omit-frame-pointer \
        -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
        -DVEXA_FUZZ_"$upper" -Dvexa_use_png -Dvexa_use_jpeg \
        -I"$root" "$here/fuzz_decode.cpp" -o "$out/fuzz_$decoder" \
        -lpng -ljpeg -lz -lX11 -lXext -lXrandr -pthread
    mkdir -p "$out/corpus-$decoder"
    "$out/fuzz_$decoder" -runs=0 "$here/corpus-$decoder"
    "$out/fuzz_$decoder" -max_total_time="$decoder_seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
        -print_final_stats=1 -artifact_prefix="$out/$decoder-" "$out/corpus-$decoder" "$here/corpus-$decoder"
done
