#!/usr/bin/env bash
# ThreadSanitizer build of the tests that run threads: the module, both
# kernels, dgnrender and those tests built with DGN_TSAN=ON in build-tsan, and
# run there (see tests/CMakeLists.txt). Any data race or other report fails
# the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh build-tsan -DDGN_TSAN=ON -DDGN_BUILD_TESTS=ON --target concurrency_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
  ctest --test-dir build-tsan --output-on-failure -j "$(nproc)"
