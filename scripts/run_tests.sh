#!/usr/bin/env bash
# Builds and runs every test: a warnings-as-errors build, the same tests under AddressSanitizer
# and UndefinedBehaviorSanitizer, the display tests under ThreadSanitizer, and the fuzz target
# from its committed corpus. Installs what it needs first. Each X test starts its own Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

scripts/install_deps.sh g++ cmake make pkg-config libx11-dev libxext-dev libxrandr-dev libxtst-dev \
  xvfb xauth xdotool x11-utils clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev \
  libfreetype-dev xfonts-base fonts-dejavu-core tesseract-ocr tesseract-ocr-eng

step() { printf '\n==== %s ====\n' "$*"; }

# configure_and_test DIR LABEL_FILTER CMAKE_ARGS...
configure_and_test() {
  local dir=$1 filter=$2
  shift 2
  cmake -S "$root" -B "$dir" -DVEXA_WERROR=ON "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 600 $filter)
}

mkdir -p build-ci
step "Release build, warnings as errors"
configure_and_test build-ci/release "" -DCMAKE_BUILD_TYPE=Release

step "AddressSanitizer + UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  configure_and_test build-ci/asan "" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXA_SANITIZE=address,undefined \
  -DVEXA_BUILD_BENCHMARKS=OFF

if [ -f tests/display/CMakeLists.txt ]; then
  step "ThreadSanitizer over the display tests"
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    configure_and_test build-ci/tsan "-L display" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXA_SANITIZE=thread \
    -DVEXA_BUILD_BENCHMARKS=OFF
fi

if [ -x fuzz/run.sh ]; then
  step "Fuzz target from the committed corpus"
  fuzz/run.sh
fi

step "All test stages passed"
