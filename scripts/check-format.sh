#!/usr/bin/env bash
# Fails when a C or C++ file the project tracks is not laid out as
# .clang-format says; lists the lines that differ. Fix with
#   git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format -i
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' |
  xargs -0 clang-format --dry-run --Werror --style=file
echo "layout checked"
