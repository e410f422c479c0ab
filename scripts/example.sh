#!/usr/bin/env bash
# Set-up, build, and the main job: render the bundled example drawing. Only
# the build packages and the program: the tests, and the packages they need,
# are scripts/test.sh's (a tree it has configured keeps its tests).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
options=()
[ -f build/build.ninja ] || options=(-DDGN_BUILD_TESTS=OFF)
scripts/build.sh build "${options[@]}" --target dgnrender
build/bin/dgnrender --info examples/site-plan.dgn
build/bin/dgnrender examples/site-plan.dgn -o build/site-plan.png -W 800
echo "rendered build/site-plan.png"
