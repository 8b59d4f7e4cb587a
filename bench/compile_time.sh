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
#   NO_X=0 bench/compile_time.sh        X headers and libraries for every program of this tree too
#                                        (an older tree, or to compare like with like)
#   CXXFLAGS="-std=c++17 -O2 -Dvexa_use_png -Dvexa_use_jpeg" LIBS="-lpng -ljpeg -lz" \
#     bench/compile_time.sh              with the file formats the CMake target enables
#   PROGRAMS="include_only resize" bench/compile_time.sh    only these programs
#   BEFORE=/path/to/older/tree bench/compile_time.sh
#                                        also the header-only times of an older tree (a
#                                        checkout or `git archive` of it), its compiles taken
#                                        in turn with this tree's, and the ratio after/before
#                                        (the older tree's programs always with X headers and
#                                        libraries, as it needed them)
#
# A program may name, in comment lines of its source, what it needs beyond the common flags:
#   // flags: -Dvexa_use_png -Dvexa_use_jpeg     compile flags (after CXXFLAGS)
#   // libs: -lpng -ljpeg -lz                    libraries (before LIBS)
#   // baseline: opencv_thumbnail                the same program written on OpenCV
#                                                (bench/compile/opencv_thumbnail.cpp), compiled
#                                                in turn with it; a second table gives the two
#                                                header-only times and their ratio
# A program whose first include is of vexa/io/, vexa/image/, vexa/transform/ or vexa/draw/ is
# built without X. OpenCV is found by `pkg-config opencv4`, else in /usr/include/opencv4 with
# -lopencv_imgcodecs -lopencv_imgproc -lopencv_core (Debian's libopencv-*-dev without the .pc
# file); OPENCV=0 skips the baselines, as does a machine without OpenCV.
#
# Run it on a quiet machine: the figures are CPU times, but a loaded machine still lengthens them;
# on a loaded one compare with BEFORE, whose compiles share the load with this tree's.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
cxx=${CXX:-g++}
read -r -a flags <<<"${CXXFLAGS:--std=c++17 -O2}"
x_libs=(-lX11 -lXext -lXrandr)
read -r -a libs <<<"${LIBS:-}"
before=${BEFORE:-}
[ -z "$before" ] || before=$(cd "$before" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The X headers the libraries include, poisoned.
mkdir -p "$work/no_x/X11"
grep -rhoE '^#include <X11/[^>]+>' "$root/vexa" ${before:+"$before/vexa"} | sed -E 's/^#include <([^>]+)>/\1/' | sort -u |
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

# middle TIME...: the median of the times.
middle() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# median COMMAND...: the median CPU time of RUNS runs.
median() {
  local i times=()
  for ((i = 0; i < runs; ++i)); do times+=("$(cpu_seconds "$@")"); done
  middle "${times[@]}"
}

# tagged PROGRAM TAG: the words of the program's `// TAG: ...` line (empty when it has none).
tagged() { sed -nE "s|^// $2: (.*)$|\1|p" "$root/bench/compile/$1.cpp" | head -1; }

# x_free PROGRAM: whether the program is built without X (its first include is of an X-free layer).
x_free() {
  grep -m1 -oE '#include <[^>]+>' "$root/bench/compile/$1.cpp" | grep -qE '<vexa/(io|image|transform|draw)/'
}

# header_only_command TREE PROGRAM: sets `command` to the header-only compile and link of the
# program in that tree (the program's source is this tree's).
header_only_command() {
  local tree=$1 program=$2 source="$root/bench/compile/$2.cpp" own_flags own_libs
  read -r -a own_flags <<<"$(tagged "$program" flags)"
  read -r -a own_libs <<<"$(tagged "$program" libs)"
  if x_free "$program"; then
    command=(-I"$work/no_x" -I"$tree" "$source" -pthread)
  else
    command=(-I"$tree" "$source" "${x_libs[@]}" -pthread)
  fi
  # NO_X=0 builds the X-free programs with the X headers and libraries too (a tree that needs them).
  # The BEFORE tree always gets them: an older tree may include X from any header, and its programs
  # are measured as they had to be built then.
  [ "${NO_X:-1}" = 1 ] && [ "$tree" = "$root" ] || command=(-I"$tree" "$source" "${x_libs[@]}" -pthread)
  command=("$cxx" "${flags[@]}" "${own_flags[@]}" "${command[@]}" "${own_libs[@]}" "${libs[@]}" -o "$work/$program.$3")
}

# OpenCV's compile flags and libraries, for the baselines.
opencv_flags=() opencv_libs=()
if [ "${OPENCV:-1}" = 1 ]; then
  if pkg-config --exists opencv4 2>/dev/null; then
    read -r -a opencv_flags <<<"$(pkg-config --cflags opencv4)"
    read -r -a opencv_libs <<<"$(pkg-config --libs opencv4)"
  elif [ -f /usr/include/opencv4/opencv2/core.hpp ]; then
    opencv_flags=(-I/usr/include/opencv4)
    opencv_libs=(-lopencv_imgcodecs -lopencv_imgproc -lopencv_core)
  fi
fi

# baseline_command PROGRAM: sets `baseline` to the compile and link of the OpenCV program that the
# program names as its baseline (empty when it names none or OpenCV is not there).
baseline_command() {
  local name
  name=$(tagged "$1" baseline)
  baseline=()
  [ -n "$name" ] && [ ${#opencv_libs[@]} -gt 0 ] || return 0
  baseline=("$cxx" "${flags[@]}" "${opencv_flags[@]}" "$root/bench/compile/$name.cpp" "${opencv_libs[@]}" \
    -o "$work/$name.baseline")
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
if [ -n "$before" ]; then
  echo "before: $before"
  echo
  echo "| program | includes | before, header-only (s) | header-only (s) | after / before | separate compilation (s) |"
  echo "|---|---|---|---|---|---|"
else
  echo "| program | includes | header-only (s) | separate compilation (s) |"
  echo "|---|---|---|---|"
fi
baseline_rows=()
for program in ${PROGRAMS:-include_only resize construct display layer_image layer_transform layer_draw layer_display \
  layer_diagnostics thumbnail_no_x thumbnail resize_any}; do
  source="$root/bench/compile/$program.cpp"
  include=$(grep -m1 -oE '#include <[^>]+>' "$source" | sed -E 's/#include //')
  header_only_command "$root" "$program" after
  after=("${command[@]}")
  baseline_command "$program"
  # The older tree, this tree and the baseline compiled in turn, so that all share the machine's load.
  [ -z "$before" ] || header_only_command "$before" "$program" before
  old_times=() new_times=() baseline_times=()
  for ((i = 0; i < runs; ++i)); do
    [ -z "$before" ] || old_times+=("$(cpu_seconds "${command[@]}")")
    new_times+=("$(cpu_seconds "${after[@]}")")
    [ ${#baseline[@]} = 0 ] || baseline_times+=("$(cpu_seconds "${baseline[@]}")")
  done
  h=$(middle "${new_times[@]}")
  [ -z "$before" ] || b=$(middle "${old_times[@]}")
  if [ ${#baseline[@]} -gt 0 ]; then
    o=$(middle "${baseline_times[@]}")
    baseline_rows+=("| $program | $(tagged "$program" baseline) | $h | $o | $(awk -v a="$h" -v b="$o" 'BEGIN { printf "%.2f", a / b }') |")
  fi
  read -r -a own_flags <<<"$(tagged "$program" flags)"
  read -r -a own_libs <<<"$(tagged "$program" libs)"
  # A program with flags of its own links a compiled library built with the same flags.
  lib_dir=$work
  if [ $separate = 1 ] && [ ${#own_flags[@]} -gt 0 ]; then
    lib_dir=$work/$program.lib
    mkdir -p "$lib_dir"
    "$cxx" "${flags[@]}" "${own_flags[@]}" -DVEXA_SEPARATE_COMPILATION -I"$root" -c "$root/src/vexa_compiled.cpp" \
      -o "$lib_dir/vexa_compiled.o"
    ar rcs "$lib_dir/libvexa_compiled.a" "$lib_dir/vexa_compiled.o"
  fi
  s=-
  [ $separate = 0 ] || s=$(median "$cxx" "${flags[@]}" "${own_flags[@]}" -DVEXA_SEPARATE_COMPILATION -I"$root" "$source" \
    -o "$work/$program.separate" -L"$lib_dir" -lvexa_compiled "${own_libs[@]}" "${libs[@]}" "${x_libs[@]}" -pthread)
  if [ -n "$before" ]; then
    echo "| $program | \`$include\` | $b | $h | $(awk -v a="$h" -v b="$b" 'BEGIN { printf "%.2f", a / b }') | $s |"
  else
    echo "| $program | \`$include\` | $h | $s |"
  fi
done
if [ ${#baseline_rows[@]} -gt 0 ]; then
  echo
  echo "| program | OpenCV program | header-only (s) | OpenCV (s) | header-only / OpenCV |"
  echo "|---|---|---|---|---|"
  printf '%s\n' "${baseline_rows[@]}"
fi
