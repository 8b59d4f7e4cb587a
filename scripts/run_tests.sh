#!/usr/bin/env bash
# Builds and runs every test, stage after stage:
#   release    GCC, warnings as errors, the whole suite (benchmarks built, not run), with the
#              test that compiles every library header alone (the other stages leave it out)
#   xephyr     the display and editor tests again, on Xephyr nested in an Xvfb
#   desktops   the editor's desktop tests again, under fluxbox and under icewm (the release
#              suite runs them under openbox, and the editor's start on rootless Xwayland)
#   asan       the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, built with
#              separate compilation (against Vexa::vexa_compiled): the results must be those of
#              the header-only release stage
#   tsan       the display and editor tests under ThreadSanitizer
#   reserved   clang with -Wreserved-identifier -Werror over the whole tree (build only)
#   native     the whole suite built with -O2 -march=native by GCC and by clang (no benchmarks),
#              when the processor has FMA: results must not change when the compiler may fuse
#   run_editor the README's first command on a machine without a display
#   fuzz       the fuzz target from its committed corpus, then a short exploration
#   docs       the reference of the public headers (docs/Doxyfile), which fails on any doxygen
#              warning: an undocumented public member or parameter, a malformed command
# Installs what it needs first. Each X test starts its own server (scripts/with_xvfb.sh).
#
#   scripts/run_tests.sh [STAGE...]     default: every stage, in the order above
#
# A failing stage does not stop the others; the script ends with a summary and fails if any did.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)
all_stages=(release xephyr desktops asan tsan reserved native run_editor fuzz docs)
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=("${all_stages[@]}")

# Compilers and CMake; X11 headers and libraries (libXtst for the XTEST input of the tests);
# GoogleTest and Google Benchmark; clang with its sanitizer and libFuzzer runtimes; Xvfb, Xephyr
# and the window managers openbox, fluxbox and icewm for the X tests, x11-utils for
# with_xvfb.sh's and the desktop tests' xdpyinfo, xprop, xmessage and xwininfo; weston and
# xwayland for the rootless start test, which reads windows through libXcomposite; pkg-config
# for the consumer test; FreeType and the source fonts for the test that re-runs the font
# generator, tesseract for the test that reads every font back; doxygen for the reference.
scripts/install_deps.sh g++ cmake make pkg-config libx11-dev libxext-dev libxrandr-dev libxtst-dev \
  libxcomposite-dev libgtest-dev libbenchmark-dev clang libclang-rt-14-dev xvfb xserver-xephyr openbox fluxbox \
  icewm x11-utils weston xwayland libfreetype-dev xfonts-base fonts-dejavu-core tesseract-ocr tesseract-ocr-eng \
  doxygen || exit 1

step() { printf '\n==== %s ====\n' "$*"; }

# configure DIR CMAKE_ARGS...: a build tree that must build every test it has tools for.
configure() {
  local dir=$1
  shift
  mkdir -p "$(dirname "$dir")"
  cmake -S "$root" -B "$dir" -DVEXA_WERROR=ON -DVEXA_REQUIRE_ALL_TESTS=ON "$@" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; return 1; }
}

# run_ctest DIR CTEST_ARGS...: runs tests of a build tree; finding none is a failure. Skipped
# tests say why in their output, shown here.
run_ctest() {
  local dir=$1
  shift
  (cd "$dir" && ctest --output-on-failure --no-tests=error -j"$jobs" --timeout 600 "$@")
  local status=$?
  grep -h "skipped:" "$dir/Testing/Temporary/LastTest.log" 2>/dev/null | sort | uniq -c
  return $status
}

# configure_build_test DIR CTEST_FILTER CMAKE_ARGS...: with the filter "-L display" only the
# programs of those tests are built.
configure_build_test() {
  local dir=$1 filter=$2 targets=()
  shift 2
  [ "$filter" = "-L display" ] && targets=(--target vexa_display_tests)
  configure "$dir" "$@" && cmake --build "$dir" -j"$jobs" "${targets[@]}" && run_ctest "$dir" $filter
}

stage_release() {
  configure_build_test build-ci/release "" -DCMAKE_BUILD_TYPE=Release
}

# Reuses the release build; the tree must have been built by the release stage.
stage_xephyr() {
  [ -f build-ci/release/CTestTestfile.cmake ] || stage_release || return 1
  VEXA_X_SERVER=xephyr run_ctest build-ci/release -L display
}

# Reuses the release build, like xephyr: only the editor's desktop test program, under each of
# the other window managers (their frames, grabs and close keys differ from openbox's).
stage_desktops() {
  [ -f build-ci/release/CTestTestfile.cmake ] || stage_release || return 1
  local wm status=0
  for wm in fluxbox icewm; do
    step "desktops: $wm"
    scripts/with_xvfb.sh --wm "$wm" 1280x1024x24 -- build-ci/release/tests/editor/editor_desktop_test || status=1
  done
  return $status
}

stage_asan() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    configure_build_test build-ci/asan "" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXA_SANITIZE=address,undefined \
    -DVEXA_SEPARATE_COMPILATION=ON -DVEXA_BUILD_BENCHMARKS=OFF -DVEXA_BUILD_HEADER_TESTS=OFF
}

stage_tsan() {
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    configure_build_test build-ci/tsan "-L display" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXA_SANITIZE=thread \
    -DVEXA_BUILD_BENCHMARKS=OFF -DVEXA_BUILD_HEADER_TESTS=OFF
}

stage_reserved() {
  configure build-ci/reserved -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS=-Wreserved-identifier -DVEXA_BUILD_HEADER_TESTS=OFF && cmake --build build-ci/reserved -j"$jobs"
}

stage_native() {
  if ! grep -qw fma /proc/cpuinfo; then
    echo "skipped: this processor has no FMA, so no compiler can fuse multiplications and additions here"
    return 0
  fi
  local compiler status=0
  for compiler in g++ clang++; do
    step "native: $compiler -O2 -march=native"
    configure_build_test "build-ci/native-$compiler" "" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=$compiler \
      "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -march=native" -DVEXA_BUILD_BENCHMARKS=OFF -DVEXA_BUILD_HEADER_TESTS=OFF ||
      status=1
  done
  return $status
}

# The README's first command, as on a machine without a display: it must build the editor, drive
# it on a private server, save a screenshot and end cleanly.
stage_run_editor() {
  env -u DISPLAY scripts/run_editor.sh
}

stage_fuzz() {
  fuzz/run.sh
}

# The reference, into build-ci/docs; doxygen prints every warning, then fails if there was one.
stage_docs() {
  mkdir -p build-ci/docs &&
    { cat docs/Doxyfile; echo "OUTPUT_DIRECTORY = build-ci/docs"; } | doxygen - &&
    echo "reference: build-ci/docs/html/index.html"
}

failed=()
passed=()
start=$SECONDS
for stage in "${stages[@]}"; do
  if ! declare -F "stage_$stage" >/dev/null; then
    echo "run_tests.sh: unknown stage '$stage' (stages: ${all_stages[*]})" >&2
    exit 2
  fi
  step "$stage"
  stage_start=$SECONDS
  if "stage_$stage"; then
    passed+=("$stage ($((SECONDS - stage_start)) s)")
  else
    failed+=("$stage ($((SECONDS - stage_start)) s)")
  fi
done

step "Summary after $((SECONDS - start)) s"
for s in "${passed[@]}"; do echo "stage passed: $s"; done
for s in "${failed[@]}"; do echo "stage FAILED: $s"; done
[ ${#failed[@]} -eq 0 ]
