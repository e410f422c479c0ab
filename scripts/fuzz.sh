#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, address and undefined sanitizers)
# in build-fuzz and runs each for a given time over its corpus. Any crash,
# leak, timeout or sanitizer report fails the run; the input that caused it is
# kept in build-fuzz/artifacts/.
#
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
#   SECONDS_PER_TARGET  default 30; the targets are fuzz_info and fuzz_load
#   FUZZ_JOBS=N         run N fuzzing processes per target (default 1)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_info fuzz_load)
jobs=${FUZZ_JOBS:-1}
dir=build-fuzz

if [ ! -f "$dir/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DDGN_BUILD_FUZZ=ON -DDGN_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$dir" --target make_corpus "${targets[@]}"

rm -rf "$dir/seeds"
mkdir -p "$dir/seeds" "$dir/artifacts"
"$dir/bin/make_corpus" "$dir/seeds" >/dev/null

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
for target in "${targets[@]}"; do
  corpus="$dir/corpus/$target"
  mkdir -p "$corpus"
  log="$dir/$target.log"
  # Inputs that once found a fault (or took too long) run first, once each.
  if compgen -G "fuzz/regressions/*" >/dev/null; then
    if ! "$dir/bin/$target" -timeout=10 fuzz/regressions/* >"$log.regressions" 2>&1; then
      echo "$target: a regression input fails (see $log.regressions)" >&2
      status=1
      continue
    fi
  fi
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=140000
        -dict=fuzz/dgn.dict -artifact_prefix="$dir/artifacts/$target-" -print_final_stats=1)
  if [ "$jobs" -gt 1 ]; then
    args+=(-fork="$jobs" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0)
  fi
  if "$dir/bin/$target" "${args[@]}" "$corpus" "$dir/seeds" >"$log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
    echo "$target: clean, ${runs:-?} executions in ${seconds}s, ${cov:-cov: ?} edges"
  else
    echo "$target: FAILED (see $log; inputs in $dir/artifacts/)" >&2
    grep -E 'ERROR|invariant broken|SUMMARY|Test unit written' "$log" | head -20 >&2 || true
    status=1
  fi
done
exit $status
