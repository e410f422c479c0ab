#!/usr/bin/env bash
# Set-up, build, and every test: the sources' layout and includes, the normal
# build, the unit tests with the byte-by-byte decoding, the sanitizer build,
# the Windows build under Wine, the WebAssembly build under node, the browser viewer in Chromium,
# the fuzz targets and the ThreadSanitizer build
# of the concurrent loads.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
jobs=$(nproc)

# The layout and the rooms' includes first: a slip fails here, before the builds.
scripts/check-format.sh
scripts/check-includes.py

scripts/build.sh build -DDGN_BUILD_TESTS=ON
ctest --test-dir build --output-on-failure -j "$jobs"
# The unit tests with the file's numbers decoded byte by byte, as on a
# big-endian host (DGN_PORTABLE_DECODE), on the same fixtures.
scripts/build.sh build-portable -DDGN_PORTABLE_DECODE=ON -DDGN_BUILD_TESTS=ON --target unit_tests
build-portable/bin/unit_tests --gtest_brief=1
# The installed package, and the example host built against it.
scripts/test-package.sh build

# The sanitizer build; its tests also compare its SVG and JSON bytes with the
# normal build's (DGN_NORMAL_BUILD).
scripts/build.sh build-asan -DDGN_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  DGN_NORMAL_BUILD="$PWD/build" ctest --test-dir build-asan --output-on-failure -j "$jobs"
# The 32-bit Windows build, its suites under Wine, and the same drawings through both hosts.
scripts/test-win32.sh
# The WebAssembly build: the unit, kernel and module tests under node.
scripts/test-wasm.sh
# The browser viewer in Debian's Chromium against native dgnrender.
scripts/test-viewer.sh

# Each fuzz target for half a minute, and the tests that run threads under ThreadSanitizer.
scripts/fuzz.sh 30
scripts/tsan.sh
echo "all tests passed"
