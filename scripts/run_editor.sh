#!/usr/bin/env bash
# Builds the Blobs Editor and runs it on the X display named by DISPLAY.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install_deps.sh g++ cmake make pkg-config libx11-dev libxext-dev libxrandr-dev
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target blob_editor -j"$(nproc)"
exec ./build/blob_editor
