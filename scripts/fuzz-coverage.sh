#!/usr/bin/env bash
# Source coverage that the fuzz corpora reach: builds the fuzz targets with
# coverage instrumentation in build-fuzz-cov, runs each once over its corpus
# in build-fuzz/corpus/ (from scripts/fuzz.sh) and the seeds, and prints the
# line and branch coverage of the filter and the kernels.
#
# Usage: scripts/fuzz-coverage.sh [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_info fuzz_load)
dir=build-fuzz-cov

if [ ! -f "$dir/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DDGN_BUILD_FUZZ=ON -DDGN_FUZZ_COVERAGE=ON -DDGN_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$dir" --target make_corpus "${targets[@]}" >/dev/null
rm -rf "$dir/seeds" "$dir/profiles"
mkdir -p "$dir/seeds" "$dir/profiles"
"$dir/bin/make_corpus" "$dir/seeds" >/dev/null

export ASAN_OPTIONS=detect_leaks=0
for target in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$target
  mkdir -p "$corpus"
  LLVM_PROFILE_FILE="$dir/profiles/$target.profraw" \
    "$dir/bin/$target" -runs=0 "$corpus" "$dir/seeds" >"$dir/$target.log" 2>&1
  llvm-profdata merge -sparse "$dir/profiles/$target.profraw" -o "$dir/profiles/$target.profdata"
  echo "== $target over $(find "$corpus" "$dir/seeds" -type f | wc -l) inputs"
  llvm-cov report "$dir/bin/$target" -instr-profile="$dir/profiles/$target.profdata" \
    filter dgn convert toolkit/raster toolkit/vector | tail -n 1
  for part in filter dgn convert toolkit/raster toolkit/vector; do
    printf '   %-16s' "$part"
    llvm-cov report "$dir/bin/$target" -instr-profile="$dir/profiles/$target.profdata" "$part" |
      tail -n 1 | awk '{print "regions " $4 ", lines " $10 ", branches " $13}'
  done
done
