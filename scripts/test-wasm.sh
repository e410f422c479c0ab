#!/usr/bin/env bash
# The WebAssembly build, tested under node. Installs what is missing (Debian's
# emscripten), builds the unit, kernel and module test programs into
# build-wasm/ (cmake/wasm.cmake: the module and the kernels linked into them)
# and runs them. Tests that need a second thread, a FIFO or a child process
# are skipped there, by name.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8

scripts/build.sh build-wasm -DCMAKE_TOOLCHAIN_FILE=cmake/wasm.cmake -DCMAKE_BUILD_TYPE=Release \
  --target unit_tests --target raster_tests --target vector_tests --target integration_tests
ctest --test-dir build-wasm --output-on-failure -j "$jobs" --timeout 300
echo "wasm tests passed"
