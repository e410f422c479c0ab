#!/usr/bin/env bash
# Installs the Debian packages the build needs, when they are missing; with
# --tests also those the tests, benchmarks and fuzz targets need; with
# --viewer those the browser viewer's build needs (scripts/viewer.sh).
# Usage: scripts/setup.sh [--tests | --viewer] [extra-package...]
set -euo pipefail

# The library, the module and dgnrender (help2man makes its manual page); the
# Python package dgnfilter, built for Debian's python3 with pybind11 and numpy.
packages=(build-essential cmake ninja-build pkg-config libagg-dev libpng-dev libcli11-dev help2man
          python3-dev pybind11-dev python3-numpy)
if [ "${1:-}" = --tests ]; then
  shift
  # GoogleTest and Benchmark; clang for the fuzz targets and ThreadSanitizer;
  # strace, script(1) (bsdutils) and librsvg for the host tests; groff for the
  # manual page; clang-format for the sources' layout; GDAL's Python bindings
  # to read pictures with their world files (its PNG and BMP drivers only);
  # shared-mime-info and xdg-utils, with GIO's gio and File::MimeInfo's
  # mimetype that xdg-mime asks, for the MIME type; pytest, and Dask's
  # distributed scheduler for the batch of the Python package; Cairo for the
  # render's peer in the benchmarks (bench/peers/).
  packages+=(googletest libgtest-dev libbenchmark-dev clang libclang-rt-14-dev clang-format strace
             bsdutils librsvg2-bin groff-base python3-gdal shared-mime-info xdg-utils
             libglib2.0-bin libfile-mimeinfo-perl python3-pytest python3-distributed emscripten
             libcairo2-dev)
  # The viewer's tests in a real browser: Debian's Chromium, driven by
  # playwright-core from npm (web/tests/package-lock.json, no browser download).
  packages+=(chromium)
  command -v npm >/dev/null || packages+=(npm)
elif [ "${1:-}" = --viewer ]; then
  shift
  # The WebAssembly module of the viewer (emscripten); the site is served by
  # Debian's python3.
  packages+=(emscripten python3)
fi
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
