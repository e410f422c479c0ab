#!/usr/bin/env bash
# The picture on all cores against the information query, two builds in
# turn: for each round, `dgnrender FILE --info --fit 1` and `dgnrender FILE
# -W 4096 -o x.bmp -q` of build A, then the same of build B. Prints each
# case's median, minimum and maximum, the picture / query ratio of each build
# (of the medians, and the median of the rounds' own ratios) and the median
# of the pairs' ratios B / A.
#
#   bench/cores.sh -a BEFORE_BUILD -b AFTER_BUILD -f DRAWING.dgn [-r ROUNDS] [-W WIDTH]
#
# Each build needs bin/dgnrender and bin/measure (a Release tree with
# -DDGN_BUILD_BENCH=ON). Outputs go to a temporary directory, removed at the end.
set -euo pipefail

rounds=11
width=4096
before="" after="" file=""
while getopts "a:b:f:r:W:h" opt; do
  case "$opt" in
    a) before="$(cd "$OPTARG" && pwd)" ;;
    b) after="$(cd "$OPTARG" && pwd)" ;;
    f) file="$OPTARG" ;;
    r) rounds="$OPTARG" ;;
    W) width="$OPTARG" ;;
    *) sed -n '2,13p' "$0"; exit 2 ;;
  esac
done
if [ -z "$before" ] || [ -z "$after" ] || [ -z "$file" ]; then
  sed -n '2,13p' "$0"
  exit 2
fi

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
results="$out/results.txt"
for _ in $(seq "$rounds"); do
  for side in A B; do
    build=$before
    [ "$side" = B ] && build=$after
    "$build/bin/measure" -- "$build/bin/dgnrender" "$file" --info --fit 1 2>&1 >/dev/null |
      sed "s/^/$side info /" >>"$results"
    # A new output each time, as converting a new file writes: replacing the
    # last round's would add the file system's freeing of its 48 MB.
    rm -f "$out/$side.bmp"
    "$build/bin/measure" -- "$build/bin/dgnrender" "$file" -W "$width" -o "$out/$side.bmp" -q 2>&1 |
      sed "s/^/$side picture /" >>"$results"
  done
done

/usr/bin/python3 - "$results" <<'PY'
import collections, re, statistics, sys

times = collections.defaultdict(list)
for line in open(sys.argv[1]):
    m = re.match(r"(\S+) (\S+) .*wall=([\d.]+)", line)
    if m:
        times[(m.group(1), m.group(2))].append(float(m.group(3)))
for (side, case), v in sorted(times.items()):
    print(f"{side} {case:8} median {statistics.median(v):.3f} s  "
          f"min {min(v):.3f}  max {max(v):.3f}  ({len(v)} runs)")
for side in ("A", "B"):
    pic, info = times[(side, "picture")], times[(side, "info")]
    rounds = [p / i for p, i in zip(pic, info)]
    print(f"{side} picture / info: {statistics.median(pic) / statistics.median(info):.2f} "
          f"(medians), {statistics.median(rounds):.2f} (median of the rounds)")
for case in ("info", "picture"):
    pairs = [b / a for a, b in zip(times[("A", case)], times[("B", case)])]
    print(f"B / A {case}: {statistics.median(pairs):.3f} (median of the pairs)")
PY
