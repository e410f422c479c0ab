#!/usr/bin/env bash
# The one-thread render against its peers on the same drawing at the same
# size: dgnrender's whole run (-j 1: parse, render, BMP) and its drawing alone
# (vkRender), AGG's scanline renderer with conv_stroke and Cairo (default and
# fast anti-aliasing; when the build found libcairo2-dev), each timed on the
# drawing alone by bench/peers/render_peers, with the ratios to ours.
#
#   bench/peers.sh [-b BUILD_DIR] [-r RUNS] [-n ELEMENTS] [-W WIDTH]
#
# BUILD_DIR defaults to build-bench beside this script's directory
# (-DCMAKE_BUILD_TYPE=Release -DDGN_BUILD_BENCH=ON); the drawing
# (make_drawing -n ELEMENTS -s 1, default 1000000) goes to BUILD_DIR/data.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="$root/build-bench"
runs=3
elements=1000000
width=4096
while getopts "b:r:n:W:h" opt; do
  case "$opt" in
    b) build="$(cd "$OPTARG" && pwd)" ;;
    r) runs="$OPTARG" ;;
    n) elements="$OPTARG" ;;
    W) width="$OPTARG" ;;
    *) sed -n '2,12p' "$0"; exit 2 ;;
  esac
done

if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDGN_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$build" --target make_drawing measure dgnrender dgnfilter render_peers >/dev/null
bin="$build/bin"
data="$build/data"
mkdir -p "$data/out"
f="$data/drawing-$elements.dgn"
if [ ! -s "$f" ] || [ "$bin/make_drawing" -nt "$f" ]; then
  "$bin/make_drawing" -n "$elements" -s 1 -q -o "$f"
fi
cat "$f" >/dev/null

load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
# The whole run, best and median of the runs.
whole=()
for ((r = 1; r <= runs; ++r)); do
  line="$("$bin/measure" -- "$bin/dgnrender" "$f" -q -o "$data/out/peers.bmp" -W "$width" -j 1 2>&1 >/dev/null | tail -n 1)"
  whole+=("$(sed -n 's/.*wall=\([0-9.]*\).*/\1/p' <<<"$line")")
done
rm -f "$data/out/peers.bmp"
renderers=(ours agg)
if "$bin/render_peers" "$f" -W 1 -r 1 cairo >/dev/null 2>&1; then
  renderers+=(cairo-fast cairo)
else
  echo "(Cairo left out: render_peers was built without libcairo2-dev)" >&2
fi
lines=()
for r in "${renderers[@]}"; do
  lines+=("$("$bin/render_peers" "$f" -W "$width" -r "$runs" "$r")")
done

/usr/bin/python3 - "$runs" "${whole[*]}" "${lines[@]}" <<'EOF'
import statistics, sys
runs, whole, lines = sys.argv[1], [float(x) for x in sys.argv[2].split()], sys.argv[3:]
rows = []
for line in lines:
    f = line.split("\t")
    rows.append((f[0], f[1], f[2], f[3], float(f[4].split()[1]), float(f[5].split()[1])))
ours = rows[0][5]
names = {
    "ours": "ours: vkRender, one thread",
    "agg": "AGG, scanline renderer and conv_stroke",
    "cairo-fast": "Cairo, fast anti-aliasing",
    "cairo": "Cairo, default anti-aliasing",
}
print(f"{rows[0][1]} pixels, {rows[0][2]}, {rows[0][3]} stroked; {runs} runs each, drawing alone")
print()
print("| renderer | best s | median s | median / ours |")
print("|---|---:|---:|---:|")
print(f"| dgnrender -j 1, whole run (parse, render, BMP) | {min(whole):.3f} | {statistics.median(whole):.3f} | |")
for name, _, _, _, best, median in rows:
    print(f"| {names.get(name, name)} | {best:.3f} | {median:.3f} | {median / ours:.2f} |")
EOF
echo "Load average (1, 5, 15 min) at the start: $load_before; at the end: $(cut -d' ' -f1-3 /proc/loadavg)."
