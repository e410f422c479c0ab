#!/usr/bin/env bash
# Set-up, build, and every test: the normal build, the sanitizer build, the
# Windows build under Wine, the fuzz targets and the ThreadSanitizer build of
# the concurrent loads.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
jobs=$(nproc)

scripts/build.sh build -DDGN_BUILD_TESTS=ON
ctest --test-dir build --output-on-failure -j "$jobs"
# The installed package, and the example host built against it.
scripts/test-package.sh build

# The sanitizer build; its tests also compare its SVG and JSON bytes with the
# normal build's (DGN_NORMAL_BUILD).
scripts/build.sh build-asan -DDGN_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  DGN_NORMAL_BUILD="$PWD/build" ctest --test-dir build-asan --output-on-failure -j "$jobs"
# The 32-bit Windows build, its suites under Wine, and the same drawings through both hosts.
scripts/test-win32.sh

# Each fuzz target for half a minute, and the concurrent loads under ThreadSanitizer.
scripts/fuzz.sh 30
scripts/tsan.sh
echo "all tests passed"
