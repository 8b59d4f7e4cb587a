#!/usr/bin/env bash
# What the library costs a translation unit: the CPU time (user + system, of the compiler and
# the linker it runs) to compile and link each program of bench/compile/, the median of RUNS
# compiles, header-only and with separate compilation (VEXA_SEPARATE_COMPILATION, linked with
# src/vexa_compiled.cpp built once beforehand, whose own time is printed too). The programs below
# the display layer are built header-only with no X header reachable (a directory of headers
# named as the X headers, each an #error, first on the include path) and no X library.
#
#   bench/compile_time.sh [RUNS]        RUNS defaults to 5
#   CXX=clang++ CXXFLAGS="-std=c++17 -O2" bench/compile_time.sh
#   NO_X=0 bench/compile_time.sh        X headers and libraries for every program (older trees)
#
# Run it on a quiet machine: the figures are CPU times, but a loaded machine still lengthens them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
cxx=${CXX:-g++}
read -r -a flags <<<"${CXXFLAGS:--std=c++17 -O2}"
x_libs=(-lX11 -lXext -lXrandr)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The X headers the library includes, poisoned.
mkdir -p "$work/no_x/X11"
grep -rhoE '^#include <X11/[^>]+>' "$root/vexa" | sed -E 's/^#include <([^>]+)>/\1/' | sort -u |
  while read -r header; do
    mkdir -p "$work/no_x/$(dirname "$header")"
    echo "#error \"<$header> included without X\"" >"$work/no_x/$header"
  done

# cpu_seconds COMMAND...: the user + system time of the command and its children, in seconds.
cpu_seconds() {
  local t
  t=$( { TIMEFORMAT='%3U %3S'; time "$@" >"$work/out" 2>&1; } 2>&1 ) ||
    { cat "$work/out" >&2; echo "failed: $*" >&2; exit 1; }
  awk '{ printf "%.2f", $1 + $2 }' <<<"$t"
}

# median COMMAND...: the median CPU time of RUNS runs.
median() {
  local i times=()
  for ((i = 0; i < runs; ++i)); do times+=("$(cpu_seconds "$@")"); done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

echo "compiler: $($cxx --version | head -1); flags: ${flags[*]}; median of $runs"
# A tree without the compiled library (an older one) gets the header-only column alone.
separate=1
if [ -f "$root/src/vexa_compiled.cpp" ]; then
  compiled_time=$(cpu_seconds "$cxx" "${flags[@]}" -DVEXA_SEPARATE_COMPILATION -I"$root" -c \
    "$root/src/vexa_compiled.cpp" -o "$work/vexa_compiled.o")
  ar rcs "$work/libvexa_compiled.a" "$work/vexa_compiled.o"
  echo "src/vexa_compiled.cpp (once per build): $compiled_time s"
else
  separate=0
fi
echo
echo "| program | includes | header-only (s) | separate compilation (s) |"
echo "|---|---|---|---|"
for program in include_only resize construct display layer_image layer_transform layer_draw layer_display \
  layer_diagnostics; do
  source="$root/bench/compile/$program.cpp"
  include=$(grep -m1 -oE '#include <[^>]+>' "$source" | sed -E 's/#include //')
  case $program in
    resize | layer_image | layer_transform | layer_draw) header_only=(-I"$work/no_x" -I"$root" "$source" -pthread) ;;
    *) header_only=(-I"$root" "$source" "${x_libs[@]}" -pthread) ;;
  esac
  # NO_X=0 builds the X-free programs with the X headers and libraries too (a tree that needs them).
  [ "${NO_X:-1}" = 1 ] || header_only=(-I"$root" "$source" "${x_libs[@]}" -pthread)
  h=$(median "$cxx" "${flags[@]}" "${header_only[@]}" -o "$work/$program")
  s=-
  [ $separate = 0 ] || s=$(median "$cxx" "${flags[@]}" -DVEXA_SEPARATE_COMPILATION -I"$root" "$source" \
    -o "$work/$program.separate" -L"$work" -lvexa_compiled "${x_libs[@]}" -pthread)
  echo "| $program | \`$include\` | $h | $s |"
done
