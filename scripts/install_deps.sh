#!/usr/bin/env bash
# Installs the Debian packages a command of the project needs, those not installed yet, with
# apt-get as root or through sudo otherwise. Prints nothing when everything is present.
#
#   scripts/install_deps.sh SET...       each SET a name below or a Debian package
#
#   editor  building the Blobs Editor (scripts/run_editor.sh)
#   demo    the editor's demonstration on a private X server, with screenshots
#           (scripts/run_editor.sh without a display)
#   tests   everything the test command uses, every stage (scripts/run_tests.sh, .ci/run)
#
# The sanitizer and libFuzzer runtimes of clang are packaged per clang version: the one that
# matches the clang installed is chosen once clang is there.
set -euo pipefail

# Compilers and CMake, the X11 headers and libraries.
editor=(g++ cmake make libx11-dev libxext-dev libxrandr-dev)
# Xvfb to run it on, xdotool to drive it, xwininfo and xdpyinfo (x11-utils) to find its window
# and the display, xwd (x11-apps) and ImageMagick's convert for the screenshots.
demo=(xvfb xdotool x11-utils x11-apps imagemagick)
# The editor's and the demonstration's, then: libXtst for the XTEST input of the tests;
# GoogleTest and Google Benchmark; clang (its runtimes follow); Xephyr and the window managers
# openbox, fluxbox and icewm for the X tests, x11-utils for with_xvfb.sh's and the desktop
# tests' xdpyinfo, xprop, xmessage and xwininfo; weston and xwayland for the rootless start
# test, which reads windows through libXcomposite; pkg-config for the consumer test; FreeType
# and the source fonts for the test that re-runs the font generator, tesseract for the test that
# reads every font back; libpng, libjpeg (with zlib), libtiff and libwebp for PNG, JPEG, TIFF and
# WebP files; stb, OpenCV's image codecs and libvips (libvips-dev: a benchmark peer only, never
# a dependency of the library) as the file benchmark's peers and vipsthumbnail (libvips-tools) as
# the thumbnail benchmark's, OpenCV's imgproc as the operations' and filters' peer in their tests
# and benchmarks; ImageMagick, from the demonstration's set, is the
# independent reader and writer of the file tests and Pillow (python3-pil) a second independent
# reader; xdotool and xwd play the user of the X examples; GNU time for the peak memory of the
# hostile-file test; doxygen for the reference.
tests=("${editor[@]}" "${demo[@]}" pkg-config libxtst-dev libxcomposite-dev libgtest-dev libbenchmark-dev clang
  xserver-xephyr openbox fluxbox icewm weston xwayland libfreetype-dev xfonts-base fonts-dejavu-core tesseract-ocr
  tesseract-ocr-eng libpng-dev libjpeg-dev zlib1g-dev libtiff-dev libwebp-dev libstb-dev libopencv-imgcodecs-dev
  libopencv-imgproc-dev libvips-dev libvips-tools python3-pil time
  doxygen)

packages=()
clang_runtime=0
for set in "$@"; do
  case $set in
  editor) packages+=("${editor[@]}") ;;
  demo) packages+=("${demo[@]}") ;;
  tests)
    packages+=("${tests[@]}")
    clang_runtime=1
    ;;
  *) packages+=("$set") ;;
  esac
done

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
updated=0

# install PACKAGE...: installs those that are not installed yet.
install() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if [ $updated -eq 0 ]; then
    "${as_root[@]}" apt-get update -qq
    updated=1
  fi
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

for tool in dpkg-query apt-get grep; do
  command -v "$tool" >/dev/null || { echo "install_deps.sh: $tool is missing: this script needs Debian's package tools" >&2; exit 1; }
done
[ ${#as_root[@]} -eq 0 ] || command -v sudo >/dev/null ||
  { echo "install_deps.sh: not root and sudo is not installed: install as root: $*" >&2; exit 1; }

install "${packages[@]}"
if [ $clang_runtime -eq 1 ]; then
  version=$(clang -dumpversion)
  install "libclang-rt-${version%%.*}-dev"
fi
