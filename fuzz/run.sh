#!/bin/sh
# Builds the fuzz targets in the fuzz configuration (scripts/configure.sh fuzz: clang, libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer) into build-fuzz/ and runs each from its committed
# corpus: the transforms (fuzz/corpus), the filters (fuzz/corpus-filter), then the file decoders -
# PNM family, PNG, JPEG, BMP, TIFF, WebP - from fuzz/corpus-pnm, corpus-png, corpus-jpeg,
# corpus-bmp, corpus-tiff, corpus-webp (small valid files of each kind).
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

"$root/scripts/configure.sh" fuzz "$out"
cmake --build "$out" -j"${VEXA_JOBS:-$(nproc)}" --target fuzz_transform fuzz_filter fuzz_pnm fuzz_png fuzz_jpeg fuzz_bmp fuzz_tiff fuzz_webp
target="$out/fuzz/fuzz_transform"
mkdir -p "$out/corpus"

# Replay the committed corpus first (regression inputs included), then explore for the given time.
"$target" -runs=0 "$here/corpus"
"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/" "$out/corpus" "$here/corpus"

# The filters, from their own corpus (fuzz/corpus-filter), for as long as the transforms.
mkdir -p "$out/corpus-filter"
"$out/fuzz/fuzz_filter" -runs=0 "$here/corpus-filter"
"$out/fuzz/fuzz_filter" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/filter-" "$out/corpus-filter" "$here/corpus-filter"

# The decoders, each on its own corpus, held to 512 MB: no input within the lowered value limit
# may take more (the images it allows are a few megabytes). New inputs go to build-fuzz/corpus-NAME.
for decoder in pnm png jpeg bmp tiff webp; do
    mkdir -p "$out/corpus-$decoder"
    "$out/fuzz/fuzz_$decoder" -runs=0 "$here/corpus-$decoder"
    "$out/fuzz/fuzz_$decoder" -max_total_time="$decoder_seconds" -timeout=10 -rss_limit_mb=512 -max_len=65536 \
        -print_final_stats=1 -artifact_prefix="$out/$decoder-" "$out/corpus-$decoder" "$here/corpus-$decoder"
done
