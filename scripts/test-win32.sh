#!/usr/bin/env bash
# The 32-bit Windows build, tested under Wine, headless. Installs what is
# missing (MinGW-w64 for i686, Wine with its 32-bit part on the i386
# architecture), cross-builds into build-win32/ (programs and DLLs in
# build-win32/bin/), runs the unit, kernel, integration and Windows suites as
# Windows programs, then compares the Windows dgnrender with the Linux one of
# build/ (built when needed) on every example and test drawing.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# wine32 comes from the i386 architecture; setup.sh updates the package lists
# whenever it installs anything.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" dpkg --add-architecture i386
fi
scripts/setup.sh --tests gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix wine wine32

# A Wine prefix of the build's own, quiet, without the Mono and Gecko installers.
mkdir -p build-win32
export WINEPREFIX="${WINEPREFIX:-$PWD/build-win32/wine}"
[ -d "$WINEPREFIX" ] || export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# One server for every test program, started with nothing of ours open: a
# server that a test started would hold that test's output pipes. It stops by
# itself a while after the last program.
wineserver -p30 </dev/null >/dev/null 2>&1 || true
wine wineboot </dev/null >/dev/null 2>&1  # makes the prefix the first time

scripts/build.sh build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake
# Every test program runs through cmake/wine-run.sh. A test that hangs is
# stopped and run once more: Wine can also hang, rarely, where it would crash.
ctest --test-dir build-win32 --output-on-failure -j "$jobs" --timeout 120 \
  --repeat after-timeout:2

# The same drawings through both host programs.
scripts/build.sh build -DDGN_BUILD_TESTS=ON
DGN_WIN32_BIN="$PWD/build-win32/bin" \
  ctest --test-dir build -L cross-build --output-on-failure -j "$jobs"
echo "windows tests passed"
