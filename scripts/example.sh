#!/usr/bin/env bash
# Set-up, build, and the main job: render the bundled example drawing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build
build/bin/dgnrender --info examples/site-plan.dgn
build/bin/dgnrender examples/site-plan.dgn -o build/site-plan.png -W 800
echo "rendered build/site-plan.png"
