#!/usr/bin/env bash
# Configures a build tree in one of the project's named configurations: the one place that says
# how each is built. The stages of the test command (scripts/run_tests.sh) and the fuzz command
# (fuzz/run.sh) configure their trees through it, and so can a build by hand:
#
#   scripts/configure.sh CONFIGURATION BUILD_DIR [CMAKE_ARGUMENT...]
#
#   release       GCC, Release
#   asan          GCC, RelWithDebInfo, AddressSanitizer and UndefinedBehaviorSanitizer, the
#                 programs built against the separately compiled library (Vexa::vexa_compiled)
#   tsan          GCC, RelWithDebInfo, ThreadSanitizer
#   reserved      clang, Release, -Wreserved-identifier
#   native-gcc    GCC, -O2 -march=native
#   native-clang  clang, -O2 -march=native, -Wreserved-identifier (so it also does the reserved
#                 configuration's check, benchmarks included)
#   fuzz          clang, RelWithDebInfo, AddressSanitizer and UndefinedBehaviorSanitizer, only
#                 the libFuzzer target
#
# Every configuration treats warnings as errors and builds every test it has the tools for,
# stopping when one is missing (scripts/install_deps.sh tests installs them). Only the release
# configuration builds the test that compiles each header alone, and the benchmarks are left
# out where their figures would mean nothing (sanitizers, -march=native), except in the clang
# builds, which check the whole tree for reserved identifiers. Further arguments go
# to CMake after these, so they can override them. CMake's output goes to BUILD_DIR.configure.log,
# shown when configuring fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ $# -lt 2 ]; then
  echo "usage: configure.sh release|asan|tsan|reserved|native-gcc|native-clang|fuzz BUILD_DIR [CMAKE_ARGUMENT...]" >&2
  exit 2
fi
configuration=$1 dir=$2
shift 2

tests=(-DVEXA_WERROR=ON -DVEXA_REQUIRE_ALL_TESTS=ON)
no_extras=(-DVEXA_BUILD_BENCHMARKS=OFF -DVEXA_BUILD_HEADER_TESTS=OFF)
case $configuration in
release) compiler=g++ settings=(-DCMAKE_BUILD_TYPE=Release) ;;
asan)
  compiler=g++
  settings=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXA_SANITIZE=address,undefined -DVEXA_SEPARATE_COMPILATION=ON
    "${no_extras[@]}")
  ;;
tsan) compiler=g++ settings=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXA_SANITIZE=thread "${no_extras[@]}") ;;
reserved)
  compiler=clang++
  settings=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Wreserved-identifier -DVEXA_BUILD_HEADER_TESTS=OFF)
  ;;
native-gcc)
  compiler=g++
  settings=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -march=native" "${no_extras[@]}")
  ;;
native-clang)
  compiler=clang++
  settings=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -march=native" -DCMAKE_CXX_FLAGS=-Wreserved-identifier
    -DVEXA_BUILD_HEADER_TESTS=OFF)
  ;;
fuzz)
  compiler=clang++
  tests=(-DVEXA_WERROR=ON)
  settings=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXA_SANITIZE=address,undefined -DVEXA_BUILD_FUZZ=ON
    -DVEXA_BUILD_EDITOR=OFF -DVEXA_BUILD_TESTS=OFF -DVEXA_BUILD_BENCHMARKS=OFF -DVEXA_INSTALL=OFF)
  ;;
*)
  echo "configure.sh: unknown configuration '$configuration'" >&2
  exit 2
  ;;
esac

for tool in cmake "$compiler"; do
  command -v "$tool" >/dev/null || { echo "configure.sh: $tool is not installed (scripts/install_deps.sh tests)" >&2; exit 1; }
done
mkdir -p "$(dirname "$dir")"
cmake -S "$root" -B "$dir" -DCMAKE_CXX_COMPILER="$compiler" "${tests[@]}" "${settings[@]}" "$@" >"$dir.configure.log" 2>&1 ||
  { cat "$dir.configure.log"; exit 1; }
