#!/usr/bin/env python3
"""Summarises the raw figures of bench/run.sh: a Markdown table of every case
(median, min, max wall time, median CPU time, peak resident memory) and the
ratios of the targets, each with its limit and a verdict."""
import argparse
import collections
import statistics
import sys

MiB = 1024 * 1024


def parse(path):
    cases = collections.OrderedDict()
    with open(path) as f:
        for line in f:
            name, size, fields = line.rstrip("\n").split("\t")
            values = dict(kv.split("=") for kv in fields.split())
            cases.setdefault((name, size), []).append(
                {
                    "wall": float(values["wall"]),
                    "cpu": float(values["user"]) + float(values["sys"]),
                    "rss": int(values["maxrss_kib"]) * 1024,
                }
            )
    return cases


def main():
    p = argparse.ArgumentParser()
    p.add_argument("results")
    p.add_argument("--runs", type=int)
    p.add_argument("--jobs", type=int)
    p.add_argument("--cores", type=int)
    p.add_argument("--small")
    p.add_argument("--large")
    p.add_argument("--file-size", action="append", default=[],
                   help="ELEMENTS=BYTES of a drawing (repeated)")
    a = p.parse_args()
    cases = parse(a.results)
    file_bytes = dict(kv.split("=") for kv in a.file_size)

    def med(name, size, key="wall"):
        return statistics.median(r[key] for r in cases[(name, size)])

    def peak(name, size):
        return max(r["rss"] for r in cases[(name, size)])

    out = sys.stdout
    out.write("| case | drawing | median s | min s | max s | median CPU s | peak RSS MiB |\n")
    out.write("|---|---|---:|---:|---:|---:|---:|\n")
    for (name, size), rs in cases.items():
        walls = [r["wall"] for r in rs]
        out.write(
            "| %s | %s | %.3f | %.3f | %.3f | %.3f | %.1f |\n"
            % (name, size, statistics.median(walls), min(walls), max(walls),
               statistics.median(r["cpu"] for r in rs), max(r["rss"] for r in rs) / MiB)
        )
    out.write("\n")

    L, S = a.large, a.small
    rows = []

    def ratio(label, value, limit, higher_is_better=False):
        ok = value >= limit if higher_is_better else value <= limit
        rows.append((label, value, ("≥ " if higher_is_better else "≤ ") + "%.2f" % limit,
                     "met" if ok else "NOT met"))

    info = med("info", L)
    ratio("info / walk (%s)" % L, info / med("walk", L), 5)
    ratio("info / cat (%s)" % L, info / med("cat", L), 15)
    size = int(file_bytes[L])
    limit = 2.5 * size + 32 * MiB
    rows.append(("peak RSS of info (%s), MiB" % L, peak("info", L) / MiB,
                 "≤ %.1f (2.5 × %.1f + 32)" % (limit / MiB, size / MiB),
                 "met" if peak("info", L) <= limit else "NOT met"))
    ratio("bmp -W 4096 / info (%s)" % L, med("bmp4096", L) / info, 3)
    rows.append(("bmp -W 1024 / info (%s)" % L, med("bmp1024", L) / info, "(no target)", ""))
    if ("bmp4096-j1", L) in cases:
        rows.append(("bmp -W 4096 -j 1 / info (%s), drawn on one thread" % L,
                     med("bmp4096-j1", L) / info, "(no target)", ""))
    if S != L:
        ratio("info %s / info %s" % (L, S), info / med("info", S), 12)
        ratio("walk %s / walk %s" % (L, S), med("walk", L) / med("walk", S), 12)
    batch = "8x%s" % S
    j1 = med("batch-j1", batch)
    jn = med("batch-j%d" % a.jobs, batch)
    ratio("batch speed-up -j %d over -j 1" % a.jobs, j1 / jn, 0.7 * a.jobs, True)
    if ("batch-j8", batch) in cases:
        ratio("batch speed-up -j 8 over -j 1", j1 / med("batch-j8", batch), 0.7 * 8, True)
    if ("procs-j%d" % a.jobs, batch) in cases:
        rows.append(("8 separate processes at once (%d threads each) over -j 1"
                     % ((a.jobs + 7) // 8), j1 / med("procs-j%d" % a.jobs, batch),
                     "(baseline)", ""))
    # The machine's own parallel capacity: N threads of pure CPU work at once
    # against one, as work done per unit of time.
    for kind, what in (("cpu", "arithmetic"), ("mem", "memory-touching")):
        for n in sorted({a.jobs, 8}):
            if ("spin-j%d" % n, kind) in cases:
                gain = n * med("spin-j1", kind) / med("spin-j%d" % n, kind)
                rows.append(("machine: %d threads of %s work do this × the work of one"
                             % (n, what), gain, "(baseline)", ""))
    out.write("| ratio | measured | target | |\n|---|---:|---|---|\n")
    for label, value, target, verdict in rows:
        out.write("| %s | %.2f | %s | %s |\n" % (label, value, target, verdict))
    out.write("\n%d runs each; %d cores reported by nproc.\n" % (a.runs, a.cores))


if __name__ == "__main__":
    main()
