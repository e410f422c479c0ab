#!/usr/bin/env bash
# The viewer in the browser: installs what is missing (scripts/setup.sh: the
# build packages and emscripten), builds the WebAssembly module
# (build-viewer/) and puts the site into one folder, build-viewer/site/: the
# page (web/site/),
# its worker and the module, static files that any static server serves.
# Prints that folder's path last; unless --no-serve, then serves it on
# 127.0.0.1 (Python's http.server) until interrupted, and prints the address.
# Usage: scripts/viewer.sh [--no-serve] [--port N]   (default port 8000)
set -euo pipefail
cd "$(dirname "$0")/.."
serve=1 port=8000
while [ $# -gt 0 ]; do
  case $1 in
    --no-serve) serve=0; shift ;;
    --port)
      [ $# -ge 2 ] && [[ $2 =~ ^[0-9]+$ ]] || { echo "viewer.sh: --port needs a number" >&2; exit 2; }
      port=$2; shift 2 ;;
    -h|--help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "viewer.sh: unknown option $1 (--no-serve, --port N)" >&2; exit 2 ;;
  esac
done

scripts/setup.sh --viewer >&2
# A tree of its own, without the tests (scripts/test-wasm.sh builds those in
# build-wasm/).
scripts/build.sh build-viewer -DCMAKE_TOOLCHAIN_FILE=cmake/wasm.cmake -DCMAKE_BUILD_TYPE=Release \
  -DDGN_BUILD_TESTS=OFF --target dgnviewer >&2
site=$PWD/build-viewer/site
rm -rf "$site.new"
mkdir -p "$site.new"
cp web/site/* build-viewer/bin/dgnviewer.js build-viewer/bin/dgnviewer.wasm "$site.new/"
rm -rf "$site"
mv "$site.new" "$site"
if [ "$serve" -eq 1 ]; then
  echo "serving the viewer at http://127.0.0.1:$port/ (Ctrl-C ends it)" >&2
  echo "http://127.0.0.1:$port/"
  echo "$site"
  # The server's own lines go to standard error: the folder stays the last line.
  exec /usr/bin/python3 -m http.server --bind 127.0.0.1 --directory "$site" "$port" >&2
fi
echo "$site"
