#!/usr/bin/env bash
# ThreadSanitizer build of the concurrency test: the module and both kernels
# built with -fsanitize=thread in build-tsan, and the test of many loads at
# once (tests/integration/hardening_concurrency.cpp) compiled alone against
# them. Any data race or other report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-tsan
tsan=(-fsanitize=thread -fno-omit-frame-pointer)
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDGN_BUILD_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="${tsan[*]}" -DCMAKE_C_FLAGS="${tsan[*]}" \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
    >/dev/null
fi
cmake --build "$dir" --target dgnfilter rasterkernel vectorkernel

test="$dir/bin/hardening_concurrency"
c++ -std=c++17 -O1 -g "${tsan[@]}" -Wall -Wextra -Werror -I. -Iinclude \
  -DDGN_MODULE_PATH="\"$PWD/$dir/lib/libdgnfilter.so\"" -DDGN_BIN_DIR="\"$PWD/$dir/bin\"" \
  tests/integration/hardening_concurrency.cpp tests/support/dgn_fixture.cpp \
  -L"$dir/lib" -Wl,-rpath,"$PWD/$dir/lib" -lrasterkernel -lvectorkernel \
  -lgtest_main -lgtest -ldl -pthread -o "$test"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" "$test"
