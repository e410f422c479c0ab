#!/usr/bin/python3
"""Pictures of two builds side by side: every benchmark drawing, every drawing
of the fixture set and the fuzz corpus, and the example, rendered by both
builds' dgnrender; per picture the pixels that differ and the largest
difference of a channel, and for each picture that differs an image that shows
where (written into OUT).

    bench/compare_pictures.py -a REFERENCE_BUILD -b BUILD [-o OUT] [-s "100000 1000000"]

BUILD must hold make_drawing and bench_corpus (configured with
-DDGN_BUILD_BENCH=ON); REFERENCE_BUILD needs only dgnrender and its module.
The example's pictures must be the same bytes: the script fails when they are
not, and when the two builds do not fail and succeed on the same inputs.
"""

import argparse
import os
import subprocess
import sys
from pathlib import Path

import numpy as np

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


def read_bmp(path):
    data = Path(path).read_bytes()
    offset = int.from_bytes(data[10:14], "little")
    width = int.from_bytes(data[18:22], "little", signed=True)
    height = int.from_bytes(data[22:26], "little", signed=True)
    stride = (width * 3 + 3) & ~3
    rows = np.frombuffer(data, np.uint8, stride * abs(height), offset).reshape(abs(height), stride)
    pixels = rows[:, : width * 3].reshape(abs(height), width, 3)
    return pixels[::-1] if height > 0 else pixels


def write_bmp(path, pixels):
    """Top-down 24-bit BMP of the array (rows, columns, BGR)."""
    height, width, _ = pixels.shape
    stride = (width * 3 + 3) & ~3
    rows = np.zeros((height, stride), np.uint8)
    rows[:, : width * 3] = pixels.reshape(height, width * 3)
    header = b"BM" + (54 + rows.size).to_bytes(4, "little") + bytes(4) + (54).to_bytes(4, "little")
    info = (
        (40).to_bytes(4, "little")
        + width.to_bytes(4, "little")
        + (-height).to_bytes(4, "little", signed=True)
        + (1).to_bytes(2, "little")
        + (24).to_bytes(2, "little")
        + bytes(24)
    )
    Path(path).write_bytes(header + info + rows.tobytes())


def render(build, dgn, out, args):
    cmd = [str(Path(build) / "bin" / "dgnrender"), str(dgn), "-q", "-o", str(out), *args]
    return subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE).returncode


def show(a, b, path):
    """The reference picture, greyed and dimmed, with each differing pixel in
    red, brighter the larger its difference."""
    diff = np.abs(a.astype(np.int16) - b.astype(np.int16)).max(axis=2)
    grey = (a.mean(axis=2) * 0.5 + 96).astype(np.uint8)
    img = np.stack([grey, grey, grey], axis=2)
    hit = diff > 0
    img[hit] = 0
    img[..., 2][hit] = np.clip(128 + diff[hit].astype(np.int32) * 4, 0, 255).astype(np.uint8)
    write_bmp(path, img)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    p.add_argument("-a", required=True, help="reference build (dgnrender)")
    p.add_argument("-b", required=True, help="build compared with it")
    p.add_argument("-o", default=None, help="work and output folder (default B/data/compare)")
    p.add_argument("-s", default="100000 1000000", help="benchmark drawing sizes")
    p.add_argument("-j", default="4", help="dgnrender's -j")
    opt = p.parse_args()
    build = Path(opt.b).resolve()
    out = Path(opt.o or build / "data" / "compare").resolve()
    drawings, corpus, pics = out / "drawings", out / "corpus", out / "pictures"
    for d in (drawings, corpus, pics):
        d.mkdir(parents=True, exist_ok=True)

    cases = []  # (name, dgn, dgnrender arguments, must be identical)
    for n in opt.s.split():
        for extra, tag in (([], ""), (["--colours", "7"], "-colours7")):
            f = drawings / f"drawing-{n}{tag}.dgn"
            if not f.exists():
                subprocess.run(
                    [str(build / "bin" / "make_drawing"), "-n", n, "-s", "1", "-q", "-o", str(f), *extra],
                    check=True,
                )
            for w in ("1024", "4096"):
                cases.append((f"{f.stem} -W {w}", f, ["-W", w], False))
    subprocess.run([str(build / "bin" / "bench_corpus"), str(corpus)], check=True, stdout=subprocess.DEVNULL)
    for f in sorted(corpus.glob("*.dgn")):
        cases.append((f"{f.stem}", f, [], False))
        cases.append((f"{f.stem} -W 1001", f, ["-W", "1001"], False))
    example = ROOT / "examples" / "site-plan.dgn"
    for w in ("800", "2000"):
        cases.append((f"example site-plan -W {w}", example, ["-W", w], True))

    failures = 0
    differing = 0
    worst = 0
    print(f"{'picture':58} {'size':>11} {'differing px':>12} {'per million':>11} {'max diff':>8}")
    for name, dgn, args, identical in cases:
        pa = pics / "a.bmp"
        pb = pics / "b.bmp"
        for q in (pa, pb):
            if q.exists():
                q.unlink()
        ra = render(opt.a, dgn, pa, [*args, "-j", opt.j])
        rb = render(build, dgn, pb, [*args, "-j", opt.j])
        if ra != rb:
            print(f"{name:58} exit status {ra} against {rb}")
            failures += 1
            continue
        if ra != 0:
            continue  # refused by both alike (not a drawing, damaged)
        same_bytes = pa.read_bytes() == pb.read_bytes()
        a, b = read_bmp(pa), read_bmp(pb)
        if a.shape != b.shape:
            print(f"{name:58} sizes {a.shape} against {b.shape}")
            failures += 1
            continue
        diff = np.abs(a.astype(np.int16) - b.astype(np.int16)).max(axis=2)
        count = int((diff > 0).sum())
        peak = int(diff.max())
        size = f"{a.shape[1]}x{a.shape[0]}"
        share = count / diff.size * 1e6
        if count or not same_bytes:
            differing += 1
            worst = max(worst, peak)
            shown = pics / (name.replace(" ", "_").replace("/", "_") + ".diff.bmp")
            show(a, b, shown)
            print(f"{name:58} {size:>11} {count:>12} {share:>11.2f} {peak:>8}  -> {shown.name}")
        else:
            print(f"{name:58} {size:>11} {0:>12} {0:>11} {0:>8}")
        if identical and not same_bytes:
            print(f"  {name}: must be the same bytes")
            failures += 1
    print(f"{len(cases)} renders, {differing} pictures differ, largest difference of a channel {worst}")
    if failures:
        print(f"{failures} failures", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
