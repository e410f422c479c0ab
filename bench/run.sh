#!/usr/bin/env bash
# Whole-process benchmark: dgnrender on generated drawings against the
# baselines of the same run (cat FILE > /dev/null, and the bare walk of every
# element through the raster kernel), with medians, spread, peak resident
# memory and the ratios the targets name.
#
#   bench/run.sh [-b BUILD_DIR] [-r RUNS] [-s "100000 1000000"] [-j JOBS] [-o RESULTS.md]
#
# BUILD_DIR defaults to build-bench beside this script's directory, configured
# with -DCMAKE_BUILD_TYPE=Release -DDGN_BUILD_BENCH=ON; the script builds the
# targets it needs. Generated drawings and outputs go to BUILD_DIR/data (not
# committed). Raw figures are kept in BUILD_DIR/data/results.tsv.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="$root/build-bench"
runs=5
sizes="100000 1000000"
jobs="$(nproc)"
report=""

while getopts "b:r:s:j:o:h" opt; do
  case "$opt" in
    b) build="$(cd "$OPTARG" && pwd)" ;;
    r) runs="$OPTARG" ;;
    s) sizes="$OPTARG" ;;
    j) jobs="$OPTARG" ;;
    o) report="$OPTARG" ;;
    *) sed -n '2,12p' "$0"; exit 2 ;;
  esac
done

if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDGN_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$build" --target make_drawing walk measure spin dgnrender dgnfilter >/dev/null

bin="$build/bin"
data="$build/data"
out="$data/out"
mkdir -p "$data" "$out"
results="$data/results.tsv"
: >"$results"

# Drawings, generated once per size and seed (the generator is deterministic).
small=""
large=""
for n in $sizes; do
  f="$data/drawing-$n.dgn"
  if [ ! -s "$f" ] || [ "$bin/make_drawing" -nt "$f" ]; then
    "$bin/make_drawing" -n "$n" -s 1 -o "$f"
  fi
  [ -z "$small" ] && small="$n"
  large="$n"
done
# The batch: eight copies of the smallest drawing.
batch=()
for i in 1 2 3 4 5 6 7 8; do
  c="$data/batch-$i.dgn"
  cp "$data/drawing-$small.dgn" "$c"
  batch+=("$c")
done

# measure CASE SIZE -- COMMAND...: one timed run, appended to the results.
measure() {
  local name="$1" size="$2" line
  shift 3
  if ! line="$("$bin/measure" -o /dev/null -- "$@" 2>&1 >/dev/null | tail -n 1)"; then
    echo "failed: $*" >&2
    echo "$line" >&2
    exit 1
  fi
  printf '%s\t%s\t%s\n' "$name" "$size" "$line" >>"$results"
}

# Warm the page cache so that every case reads from memory.
cat "$data"/*.dgn >/dev/null

render="$bin/dgnrender"
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 1; r <= runs; ++r)); do
  echo "run $r of $runs" >&2
  for n in $sizes; do
    f="$data/drawing-$n.dgn"
    measure cat "$n" -- cat "$f"
    measure walk "$n" -- "$bin/walk" "$f"
    measure info "$n" -- "$render" "$f" --info --fit 1
    measure bmp1024 "$n" -- "$render" "$f" -q -o "$out/x.bmp" -W 1024
    measure bmp4096 "$n" -- "$render" "$f" -q -o "$out/x.bmp" -W 4096
    measure bmp4096-j1 "$n" -- "$render" "$f" -q -o "$out/x.bmp" -W 4096 -j 1
    measure json "$n" -- "$render" "$f" -q -o "$out/x.json"
    rm -f "$out/x.bmp" "$out/x.json"
  done
  mkdir -p "$out/batch"
  measure batch-j1 "8x$small" -- "$render" "${batch[@]}" -q -o "$out/batch" --format bmp -W 1024 -j 1
  measure "batch-j$jobs" "8x$small" -- "$render" "${batch[@]}" -q -o "$out/batch" --format bmp -W 1024 -j "$jobs"
  if [ "$jobs" != 8 ]; then
    measure batch-j8 "8x$small" -- "$render" "${batch[@]}" -q -o "$out/batch" --format bmp -W 1024 -j 8
  fi
  # The same inputs as eight separate processes started at once, the threads
  # shared out as the batch shares them: what converting each input on its
  # own, in one load, can get from this machine.
  mkdir -p "$out/procs"
  measure "procs-j$jobs" "8x$small" -- bash -c \
    'r="$1" d="$2" j="$3" s=0; shift 3; p=()
     for f; do "$r" "$f" -q -o "$d/$(basename "$f" .dgn).bmp" -W 1024 -j "$j" & p+=($!); done
     for k in "${p[@]}"; do wait "$k" || s=1; done; exit $s' \
    - "$render" "$out/procs" "$(((jobs + 7) / 8))" "${batch[@]}"
  rm -rf "$out/batch" "$out/procs"
  # What the machine gives several threads at once, whatever the program.
  for kind in cpu mem; do
    flags=()
    [ "$kind" = mem ] && flags=(-m 32)
    measure spin-j1 "$kind" -- "$bin/spin" -j 1 "${flags[@]}"
    measure "spin-j$jobs" "$kind" -- "$bin/spin" -j "$jobs" "${flags[@]}"
    if [ "$jobs" != 8 ]; then measure spin-j8 "$kind" -- "$bin/spin" -j 8 "${flags[@]}"; fi
  done
done

sizes_of=()
for n in $sizes; do sizes_of+=(--file-size "$n=$(stat -c %s "$data/drawing-$n.dgn")"); done
{
  python3 "$here/summarize.py" "$results" --runs "$runs" --jobs "$jobs" --small "$small" \
    --large "$large" --cores "$(nproc)" "${sizes_of[@]}"
  echo "Load average (1, 5, 15 min) at the start: $load_before; at the end: $(cut -d' ' -f1-3 /proc/loadavg)."
} | tee "${report:-/dev/null}"
