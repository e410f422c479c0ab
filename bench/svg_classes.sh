#!/usr/bin/env bash
# SVG style classes against librsvg: generated drawings in which every
# element takes the next of a few colours in turn (so each one adds a pen),
# written as SVG by dgnrender and drawn by rsvg-convert, with the time of
# rsvg-convert per element. Its time should grow linearly with the elements.
#
#   bench/svg_classes.sh [-b BUILD_DIR] [-r RUNS] [-s "20000 40000 200000"] [-c COLOURS]
#                        [-d DGNRENDER]
#
# BUILD_DIR defaults to build-bench beside this script's directory, configured
# with -DCMAKE_BUILD_TYPE=Release -DDGN_BUILD_BENCH=ON; the script builds what
# it needs. -d times the SVG of another dgnrender (one built from an older
# commit, say) on the same drawings. rsvg-convert comes from Debian's
# librsvg2-bin. Drawings and outputs go to BUILD_DIR/svg-data (not committed).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="$root/build-bench"
runs=1
sizes="20000 40000 200000"
colours=7
render=""

while getopts "b:r:s:c:d:h" opt; do
  case "$opt" in
    b) build="$(cd "$OPTARG" && pwd)" ;;
    r) runs="$OPTARG" ;;
    s) sizes="$OPTARG" ;;
    c) colours="$OPTARG" ;;
    d) render="$OPTARG" ;;
    *) sed -n '2,14p' "$0"; exit 2 ;;
  esac
done

if ! command -v rsvg-convert >/dev/null; then
  echo "svg_classes.sh: rsvg-convert is missing (apt-get install librsvg2-bin)" >&2
  exit 1
fi
if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDGN_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$build" --target make_drawing measure dgnrender dgnfilter >/dev/null
bin="$build/bin"
[ -n "$render" ] || render="$bin/dgnrender"
data="$build/svg-data"
mkdir -p "$data"

# The median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "dgnrender: $render"
echo "rsvg-convert: $(rsvg-convert --version); $runs run(s) each, median"
printf '%9s %9s %9s %8s %11s %10s %14s\n' elements objects pens classes "svg bytes" "rsvg s" "us per element"
for n in $sizes; do
  f="$data/drawing-$n-c$colours.dgn"
  if [ ! -s "$f" ] || [ "$bin/make_drawing" -nt "$f" ]; then
    "$bin/make_drawing" -q -n "$n" -s 1 --colours "$colours" -o "$f"
  fi
  svg="$data/drawing-$n-c$colours.svg"
  "$render" -q "$f" -o "$svg"
  summary="$("$render" --summary "$f")"
  objects="$(awk -F': ' '/^(lines|polygons|ellipses):/ { n += $2 } END { print n }' <<<"$summary")"
  pens="$(awk -F': ' '/^pens:/ { print $2 }' <<<"$summary")"
  classes="$(grep -c '^\.[pb][0-9]' "$svg" || true)"
  bytes="$(stat -c %s "$svg")"
  times=""
  for ((i = 0; i < runs; i++)); do
    line="$("$bin/measure" -- rsvg-convert -o "$data/rsvg.png" "$svg" 2>&1 >/dev/null | tail -n 1)"
    times+="$(sed -n 's/.*wall=\([0-9.]*\).*/\1/p' <<<"$line")"$'\n'
  done
  wall="$(printf '%s' "$times" | median)"
  wall="$(printf "%.3f" "$wall")"
  perElement="$(awk -v w="$wall" -v n="$n" 'BEGIN { printf "%.1f", w / n * 1e6 }')"
  printf '%9s %9s %9s %8s %11s %10s %14s\n' "$n" "$objects" "$pens" "$classes" "$bytes" "$wall" "$perElement"
done
