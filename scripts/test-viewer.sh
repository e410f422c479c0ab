#!/usr/bin/env bash
# The browser viewer's tests (web/tests/): the site that scripts/viewer.sh
# builds, in Debian's Chromium (headless) driven by playwright-core from npm
# (pinned by web/tests/package-lock.json; no browser is downloaded), over a
# loopback server, against native dgnrender of the normal build (build/).
# The drawings come from make_viewer_fixtures (the fixture set, refused files,
# a generated drawing of a million elements).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
site=$(scripts/viewer.sh --no-serve | tail -n 1)
scripts/build.sh build -DDGN_BUILD_TESTS=ON --target dgnrender --target make_viewer_fixtures
fixtures=$PWD/build/viewer-fixtures
mkdir -p "$fixtures"
[ -f "$fixtures/drawing-1000000.dgn" ] && [ "$fixtures" -nt build/bin/make_viewer_fixtures ] ||
  { build/bin/make_viewer_fixtures "$fixtures" -n 1000000 && touch "$fixtures"; }

# playwright-core as the lock file pins it, installed again only when the lock changes.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
if ! cmp -s web/tests/package-lock.json web/tests/node_modules/.installed-lock.json; then
  (cd web/tests && npm ci --no-audit --no-fund --loglevel=error &&
     cp package-lock.json node_modules/.installed-lock.json)
fi

DGN_VIEWER_SITE=$site DGN_VIEWER_FIXTURES=$fixtures DGN_DGNRENDER=$PWD/build/bin/dgnrender \
  DGN_EXAMPLE=$PWD/examples/site-plan.dgn node --test --test-concurrency=1 web/tests/viewer.test.mjs
echo "viewer tests passed"
