#!/usr/bin/env bash
# The viewer's benchmark: time to the first picture and of each view, in
# Debian's Chromium (the page's worker) and natively (the same module built
# for the machine, and dgnrender), on one core, for the example and the
# generated drawings of 10k, 100k and 1M elements. Prints a Markdown table
# (bench/README.md has the figures) and the numbers as JSON.
# Usage: bench/viewer/run.sh [CORE]   (default: the last core)
# The native programs and the page's worker thread run on CORE, and the rest
# of Chromium (the page's own thread, its compositing, V8's compiler threads)
# on the other cores, as in a browser on any machine of more than one core.
# DGN_BENCH_CHROMIUM_CORES (a taskset list) puts the rest of Chromium there
# instead: CORE itself to have all of it take turns on the one core.
set -euo pipefail
cd "$(dirname "$0")/../.."
core=${1:-$(($(nproc) - 1))}
scripts/setup.sh --tests
site=$(scripts/viewer.sh --no-serve | tail -n 1)
scripts/build.sh build -DDGN_BUILD_BENCH=ON --target dgnrender --target make_viewer_fixtures \
  --target viewer_native >&2
fixtures=$PWD/build/viewer-bench
mkdir -p "$fixtures"
[ -f "$fixtures/drawing-1000000.dgn" ] ||
  build/bin/make_viewer_fixtures "$fixtures" -n 10000 -n 100000 -n 1000000
cp examples/site-plan.dgn "$fixtures/"

export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
if ! cmp -s web/tests/package-lock.json web/tests/node_modules/.installed-lock.json; then
  (cd web/tests && npm ci --no-audit --no-fund --loglevel=error &&
     cp package-lock.json node_modules/.installed-lock.json)
fi
# Chromium and every process it starts on the other cores (or those given);
# bench.mjs moves the page's worker onto CORE.
others=$(seq 0 $(($(nproc) - 1)) | grep -vx "$core" | paste -sd, -)
chromium_cores=${DGN_BENCH_CHROMIUM_CORES:-${others:-$core}}
wrapper=$(mktemp -d)
trap 'rm -rf "$wrapper"' EXIT
printf '#!/bin/sh\nexec taskset -c %s /usr/bin/chromium "$@"\n' "$chromium_cores" > "$wrapper/chromium"
chmod +x "$wrapper/chromium"

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores;" \
  "the worker and the native programs on core $core, the rest of Chromium on $chromium_cores" >&2
DGN_VIEWER_SITE=$site DGN_VIEWER_FIXTURES=$fixtures DGN_DGNRENDER=$PWD/build/bin/dgnrender \
  DGN_EXAMPLE=$PWD/examples/site-plan.dgn DGN_VIEWER_NATIVE=$PWD/build/bin/viewer_native \
  DGN_BENCH_CORE=$core DGN_BENCH_CHROMIUM=$wrapper/chromium DGN_BENCH_PIN_WORKER=1 \
  DGN_BENCH_DRAWINGS="$fixtures/site-plan.dgn $fixtures/drawing-10000.dgn $fixtures/drawing-100000.dgn $fixtures/drawing-1000000.dgn" \
  node bench/viewer/bench.mjs
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
