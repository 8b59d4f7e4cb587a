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
#   tsan       the display and editor tests and the thread tests under ThreadSanitizer
#   native     the whole suite built with -O2 -march=native by GCC and by clang, when the
#              processor has FMA: results must not change when the compiler may fuse; the clang
#              build also has -Wreserved-identifier -Werror over the whole tree, benchmarks
#              included (on a processor without FMA the stage runs `reserved` instead)
#   reserved   (not in the default list) clang with -Wreserved-identifier -Werror over the whole
#              tree, build only
#   run_editor the README's first command on a machine without a display
#   fuzz       the fuzz targets (transforms; PNM, PNG, JPEG, BMP, TIFF and WebP decoders) from their committed
#              corpora, then a short exploration each
#   docs       the reference of the public headers (docs/Doxyfile), which fails on any doxygen
#              warning: an undocumented public member or parameter, a malformed command
# Installs what it needs first (scripts/install_deps.sh tests). Each stage builds a tree of its own
# (build-ci/STAGE; fuzz: build-fuzz/, run_editor: build/) in a configuration of
# scripts/configure.sh, so stages run alone or in any order. Each X test starts its own server
# (scripts/with_xvfb.sh).
#
#   scripts/run_tests.sh [-j N] [STAGE...]  default: every stage above but reserved, in that order
#   scripts/run_tests.sh clean              removes the trees of the stages (build-ci/, build-fuzz/)
#
# -j N (or the environment variable VEXA_JOBS=N) is the number of compile jobs and of tests run
# at once, one per processor by default; the fuzz and run_editor stages build with it too.
# A failing stage does not stop the others; the script ends with a summary and fails if any did.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${VEXA_JOBS:-$(nproc)}
all_stages=(release xephyr desktops asan tsan native run_editor fuzz docs)
stages=()
while [ $# -gt 0 ]; do
  case $1 in
  -j) jobs=${2:-}; shift 2 || shift ;;
  -j*) jobs=${1#-j}; shift ;;
  clean)
    # The trees of the stages; build/ (the editor command's, which run_editor uses) is left alone.
    rm -rf build-ci build-fuzz && echo "removed build-ci/ and build-fuzz/"
    exit
    ;;
  *) stages+=("$1"); shift ;;
  esac
done
case $jobs in
'' | *[!0-9]* | 0) echo "run_tests.sh: the number of jobs must be a positive integer (-j N or VEXA_JOBS=N), not '$jobs'" >&2; exit 2 ;;
esac
export VEXA_JOBS=$jobs
[ ${#stages[@]} -gt 0 ] || stages=("${all_stages[@]}")

step() { printf '\n==== %s ====\n' "$*"; }

# The packages of every stage (scripts/install_deps.sh holds the list); nothing is installed
# inside a stage. .ci/run installs them as a step of its own first, so here it finds them there.
step packages
scripts/install_deps.sh tests || exit 1
for tool in cmake ctest grep sort uniq nproc; do
  command -v $tool >/dev/null || { echo "run_tests.sh: $tool is not installed (scripts/install_deps.sh tests)" >&2; exit 1; }
done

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

# configure_build_test CONFIGURATION DIR CTEST_FILTER: a tree in a configuration of
# scripts/configure.sh, which must build every test it has tools for; with the filter
# "-L display" only the programs of those tests are built.
configure_build_test() {
  local configuration=$1 dir=$2 filter=$3 targets=()
  [ "$filter" = "-L display" ] && targets=(--target vexa_display_tests)
  scripts/configure.sh "$configuration" "$dir" && cmake --build "$dir" -j"$jobs" "${targets[@]}" &&
    run_ctest "$dir" $filter
}

stage_release() {
  configure_build_test release build-ci/release ""
}

# A tree of its own, with only the X tests' programs, so that the stage runs alone or in any order.
stage_xephyr() {
  VEXA_X_SERVER=xephyr configure_build_test release build-ci/xephyr "-L display"
}

# A tree of its own with only the editor and its desktop test program, run under each of the
# other window managers (their frames, grabs and close keys differ from openbox's).
stage_desktops() {
  local dir=build-ci/desktops wm status=0
  scripts/configure.sh release $dir -DVEXA_BUILD_BENCHMARKS=OFF -DVEXA_BUILD_HEADER_TESTS=OFF &&
    cmake --build $dir -j"$jobs" --target editor_desktop_test || return 1
  for wm in fluxbox icewm; do
    step "desktops: $wm"
    scripts/with_xvfb.sh --wm "$wm" 1280x1024x24 -- $dir/tests/editor/editor_desktop_test || status=1
  done
  return $status
}

stage_asan() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    configure_build_test asan build-ci/asan ""
}

# The display and editor tests, then the thread tests of the components that split their work
# among the library's workers (resize, palette, the display's conversion, the blob field, PPM loading,
# regions, mirrors and rotations, arithmetic and statistics), and the reports of exceptions raised on them.
stage_tsan() {
  local t parallel=(test_resize test_palette test_render test_blob_scene test_io test_geometry test_values test_filter test_exception)
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  configure_build_test tsan build-ci/tsan "-L display" || return 1
  step "tsan: the parallel paths"
  cmake --build build-ci/tsan -j"$jobs" --target "${parallel[@]}" || return 1
  for t in "${parallel[@]}"; do
    DISPLAY=:64999 build-ci/tsan/tests/$t --gtest_filter='*Thread*' || return 1
  done
}

stage_reserved() {
  scripts/configure.sh reserved build-ci/reserved && cmake --build build-ci/reserved -j"$jobs"
}

stage_native() {
  if ! grep -qw fma /proc/cpuinfo; then
    echo "skipped: this processor has no FMA, so no compiler can fuse multiplications and additions here"
    step "native: reserved identifiers, without the native builds"
    stage_reserved
    return
  fi
  local configuration status=0
  for configuration in native-gcc native-clang; do
    step "native: $configuration"
    configure_build_test $configuration "build-ci/$configuration" "" || status=1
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
