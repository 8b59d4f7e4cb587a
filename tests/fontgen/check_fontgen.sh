#!/usr/bin/env bash
# Runs the font generator into a scratch directory and compares its output with the committed
# headers in vexa/draw/fonts. Exits 77 (reported as skipped) when the generator could not be
# built or its source fonts are not installed.
#   check_fontgen.sh GENERATOR|none COMMITTED_DIR SCRATCH_DIR
set -u
generator=$1 committed=$2 scratch=$3
command -v diff >/dev/null || { echo "FAILED: diff is not installed (Debian: diffutils)"; exit 1; }
if [ "$generator" = none ]; then
  echo "SKIPPED: FreeType was not found when configuring (Debian package libfreetype-dev), so the font generator was not built"
  exit 77
fi
rm -rf "$scratch"
mkdir -p "$scratch"
"$generator" "$scratch"
status=$?
if [ $status -eq 77 ]; then
  echo "SKIPPED: a source font of the generator is not installed (Debian packages xfonts-base, fonts-dejavu-core)"
  exit 77
fi
[ $status -eq 0 ] || { echo "FAILED: the font generator exited with status $status"; exit 1; }
failed=0
for header in "$committed"/*.h; do
  name=$(basename "$header")
  if [ ! -f "$scratch/$name" ]; then
    echo "FAILED: the generator no longer writes $name"
    failed=1
  elif ! diff -q "$header" "$scratch/$name" >/dev/null; then
    echo "FAILED: $name differs from the generator's output (first differences below)"
    diff -u "$header" "$scratch/$name" | head -20
    failed=1
  fi
done
for generated in "$scratch"/*.h; do
  [ -f "$committed/$(basename "$generated")" ] || { echo "FAILED: $(basename "$generated") is generated but not committed"; failed=1; }
done
[ $failed -eq 0 ] && echo "The committed font headers are what the generator writes."
exit $failed
