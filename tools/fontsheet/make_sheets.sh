#!/usr/bin/env bash
# Builds fontsheet against the working tree's headers and writes the sheets of every built-in
# font as PNGs, at 1x and enlarged 4x, into the given directory (default: out/fontsheets).
# Needs g++, the X11 development files and ImageMagick's convert.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-$root/out/fontsheets}
for tool in g++ convert; do
  command -v $tool >/dev/null || { echo "make_sheets.sh: $tool is not installed (Debian: g++, imagemagick)" >&2; exit 1; }
done
mkdir -p "$out"
g++ -std=c++17 -O2 -Wall -Wextra -ffp-contract=off -I"$root" "$root/tools/fontsheet/fontsheet.cpp" \
  -o "$out/fontsheet" -lX11 -lXext -lXrandr -lpthread
"$out/fontsheet" "$out"
for pgm in "$out"/*.pgm; do
  base=${pgm%.pgm}
  convert "$pgm" "$base.png"
  convert "$pgm" -filter point -resize 400% "$base-4x.png"
  rm "$pgm"
done
echo "Sheets in $out"
