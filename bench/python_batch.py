#!/usr/bin/python3
"""dgnfilter.batch on a local Dask cluster against dgnrender -j on the same
files, and dgnfilter.render of one large drawing against dgnrender's time for
the same picture. Run with the package of a build tree on PYTHONPATH:

    scripts/build.sh build-bench -DCMAKE_BUILD_TYPE=Release -DDGN_BUILD_BENCH=ON \
        --target make_drawing --target dgnfilter_python
    PYTHONPATH=build-bench/lib/python3.11/site-packages bench/python_batch.py build-bench -j 4
"""
import argparse
import os
import pathlib
import resource
import shutil
import statistics
import subprocess
import tempfile
import time

import distributed

import dgnfilter
import dgnfilter.batch


def timed(action):
    start = time.perf_counter()
    action()
    return time.perf_counter() - start


def cpu_of_process():
    use = resource.getrusage(resource.RUSAGE_SELF)
    return use.ru_utime + use.ru_stime


def cpu_of_children():
    use = resource.getrusage(resource.RUSAGE_CHILDREN)
    return use.ru_utime + use.ru_stime


def best(runs, action):
    return min(timed(action) for _ in range(runs))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", type=pathlib.Path)
    parser.add_argument("-j", "--jobs", type=int, default=4)
    parser.add_argument("--small", type=int, default=1000, help="small drawings")
    parser.add_argument("--small-elements", type=int, default=100)
    parser.add_argument("--large", type=int, default=100, help="large drawings")
    parser.add_argument("--large-elements", type=int, default=10000)
    parser.add_argument("--render-elements", type=int, default=300000)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    dgnrender = args.build / "bin" / "dgnrender"
    make = args.build / "bin" / "make_drawing"
    work = pathlib.Path(tempfile.mkdtemp(prefix="dgn-python-bench-"))
    try:
        inputs = work / "in"
        inputs.mkdir()
        for i in range(args.small):
            subprocess.run([make, "-q", "-n", str(args.small_elements), "-s", str(i), "-o",
                            inputs / f"small-{i:04}.dgn"], check=True)
        for i in range(args.large):
            subprocess.run([make, "-q", "-n", str(args.large_elements), "-s", str(10000 + i),
                            "-o", inputs / f"large-{i:03}.dgn"], check=True)
        files = sorted(str(p) for p in inputs.iterdir())
        total = sum(os.path.getsize(f) for f in files)
        print(f"{len(files)} files ({args.small} of {args.small_elements} elements, {args.large} "
              f"of {args.large_elements}), {total / 1e6:.1f} MB; {args.jobs} threads / workers")

        def fresh(name):
            out = work / name
            shutil.rmtree(out, ignore_errors=True)
            return out

        start = time.perf_counter()
        cluster = distributed.LocalCluster(n_workers=args.jobs, threads_per_worker=1,
                                           processes=True, dashboard_address=None)
        client = distributed.Client(cluster)
        t_start = time.perf_counter() - start
        print(f"the cluster's start: {t_start:.2f} s (not counted below)")
        sets = [("mixed", files), ("small only", [f for f in files if "small-" in f]),
                ("large only", [f for f in files if "large-" in f])]
        def workers_cpu():
            return sum(client.run(cpu_of_process).values())

        for name, chosen in sets:
            # Turn about, so that the other work of a shared machine weighs
            # on both alike; the best of each. CPU: dgnrender's; the workers',
            # and this process's (the client's and the scheduler's).
            t_render, t_batch, ratios = [], [], []
            cpu_render, cpu_workers, cpu_here = [], [], []
            for _ in range(args.runs):
                before = cpu_of_children()
                t_render.append(timed(lambda: subprocess.run(
                    [dgnrender, "-q", "-j", str(args.jobs), *chosen, "-o", fresh("dgnrender")],
                    check=True)))
                cpu_render.append(cpu_of_children() - before)
                out = fresh("batch")
                before, here = workers_cpu(), time.process_time()
                t_batch.append(timed(lambda: dgnfilter.batch.convert(chosen, out, client=client)))
                cpu_here.append(time.process_time() - here)
                cpu_workers.append(workers_cpu() - before)
                ratios.append(t_render[-1] / t_batch[-1])
            rate_render, rate_batch = len(chosen) / min(t_render), len(chosen) / min(t_batch)

            def per_file(cpu):
                return f"{statistics.median(cpu) / len(chosen) * 1000:.2f}"

            print(f"{name}, {len(chosen)} files: dgnrender -j {args.jobs} {rate_render:.0f} "
                  f"files/s, dgnfilter.batch {rate_batch:.0f} files/s, best against best "
                  f"{rate_batch / rate_render:.2f}; turn by turn {min(ratios):.2f} to "
                  f"{max(ratios):.2f}, median {statistics.median(ratios):.2f}; load "
                  f"{os.getloadavg()[0]:.1f}")
            print(f"  CPU ms a file: dgnrender {per_file(cpu_render)}, the batch's workers "
                  f"{per_file(cpu_workers)} and its client and scheduler {per_file(cpu_here)}")
        client.close()
        cluster.close()

        big = work / "big.dgn"
        subprocess.run([make, "-q", "-n", str(args.render_elements), "-s", "7", "-o", big],
                       check=True)
        size = ["-W", "2000"]
        t_one = best(args.runs, lambda: subprocess.run(
            [dgnrender, "-q", "-j", "1", big, *size, "-o", work / "big.bmp"], check=True))
        t_py = best(args.runs, lambda: dgnfilter.render(big, width=2000))
        print(f"one drawing of {args.render_elements} elements at -W 2000: dgnrender -j 1 "
              f"(BMP) {t_one:.3f} s, dgnfilter.render {t_py:.3f} s "
              f"({(t_py / t_one - 1) * 100:+.1f} %)")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
