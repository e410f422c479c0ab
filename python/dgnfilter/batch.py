"""Batch conversion of design files on Dask, from one machine to a cluster.

Each input file is converted by a task of a Dask cluster (a few small files
share one): a local cluster of worker
processes on this machine by default, or the scheduler of a cluster of hosts
that share the storage where the inputs and the output folder lie (the same
paths on every host). Outputs are named as dgnrender names them in a folder,
``NAME`` + the format's extension, and written as dgnrender writes them:
through a temporary beside the output, renamed into place when whole. So an
output is whole or absent whatever happens to a worker, and a task that Dask
runs again after its worker died writes it afresh.

A batch is resumable: an output that exists is whole, so it counts as done and
its input is left alone; run again, a batch converts only what is missing.

    python3 -m dgnfilter.batch INPUTS... -o DIR [--scheduler tcp://HOST:8786]
                               [--format F] [-W N] [-H N] [--fit MODE] [--workers N] [-q]
"""

import argparse
import dataclasses
import glob
import json
import logging
import os
import re
import sys
import tempfile
import time

import dgnfilter

#: The report's name in the output folder.
REPORT = "dgnfilter-batch.json"

_EXTENSIONS = {"png": ".png", "bmp": ".bmp", "svg": ".svg", "json": ".json"}
# The temporary of an output that a killed worker left behind (see
# toolkit/host/output_file.cpp): ".NAME.PID-SERIAL.tmp" beside the output.
_TEMPORARY = re.compile(r"^\.(.*)\.[0-9]+-[0-9]+\.tmp$")


@dataclasses.dataclass
class Report:
    """What a batch did: each input converted (with its output), left alone
    (its output was there already) or refused (with dgnrender's sentence)."""

    converted: list = dataclasses.field(default_factory=list)   # [(input, output)]
    left_alone: list = dataclasses.field(default_factory=list)  # [(input, output)]
    refused: list = dataclasses.field(default_factory=list)     # [(input, sentence)]
    seconds: float = 0.0

    def summary(self):
        """dgnrender's closing line: "9 converted, 1 refused (2.4 s)"."""
        kept = f", {len(self.left_alone)} left alone" if self.left_alone else ""
        return (f"{len(self.converted)} converted{kept}, {len(self.refused)} refused "
                f"({self.seconds:.1f} s)")

    def as_json(self):
        return {
            "converted": [{"input": i, "output": o} for i, o in self.converted],
            "leftAlone": [{"input": i, "output": o} for i, o in self.left_alone],
            "refused": [{"input": i, "message": m} for i, m in self.refused],
            "seconds": round(self.seconds, 3),
        }


def expand(inputs):
    """The files of `inputs`: paths, folders (their .dgn files, in every
    subfolder) and glob patterns (** for any depth), in the order given, each
    folder's and pattern's files sorted. A path that names nothing is kept, to
    be refused with its sentence."""
    files = []
    for item in inputs:
        item = os.fspath(item)
        if os.path.isdir(item):
            found = []
            for root, dirs, names in os.walk(item):
                dirs.sort()
                found += [os.path.join(root, n) for n in names if n.lower().endswith(".dgn")]
            files += sorted(found)
        elif glob.has_magic(item) and not os.path.exists(item):
            files += sorted(p for p in glob.glob(item, recursive=True) if not os.path.isdir(p))
        else:
            files.append(item)
    return files


def plan(files, out_dir, format):
    """Each input's output, as dgnrender names it; and the inputs refused
    before they are converted (two inputs of one output, an output that would
    replace an input), with dgnrender's sentences."""
    extension = _EXTENSIONS[format]
    owners = {os.path.realpath(f) for f in files}
    tasks, refusals, taken = [], [], {}
    for f in files:
        stem = os.path.splitext(os.path.basename(f))[0]
        out = os.path.join(out_dir, stem + extension)
        key = os.path.realpath(out)
        if key in owners:
            refusals.append((f, f"{f}: its output {out} would replace an input"))
        elif key in taken or os.path.basename(out) == REPORT:
            first = taken.get(key, "the batch's report")
            refusals.append((f, f"{f}: its output {out} is already the output of {first}"))
        else:
            taken[key] = f
            tasks.append((f, out))
    return tasks, refusals


def convert_one(source, output, format="png", width=0, height=0, fit="aspect", world_file=None):
    """One task: converts `source` into `output` unless it is there. Returns
    ("converted", None) or ("refused", sentence). An output found here was written by an earlier attempt of this task (one
    whose worker died before it reported), so it counts as converted."""
    try:
        dgnfilter.convert(source, output, width=width, height=height, fit=fit, format=format,
                          no_clobber=True, world_file=world_file)
        return "converted", None
    except dgnfilter.Error as e:
        return "refused", str(e)


def convert_many(jobs, format="png", width=0, height=0, fit="aspect", world_file=None):
    """One task of several files: [(source, output)] into their outcomes."""
    return [convert_one(source, output, format, width, height, fit, world_file)
            for source, output in jobs]


def _remove_stale_temporaries(out_dir, outputs):
    """The temporaries that killed workers left beside outputs of this batch."""
    names = {os.path.basename(o) for o in outputs}
    try:
        entries = os.listdir(out_dir)
    except OSError:
        return
    for entry in entries:
        m = _TEMPORARY.match(entry)
        if m and any(n.startswith(m.group(1)) for n in names):
            try:
                os.remove(os.path.join(out_dir, entry))
            except OSError:
                pass


def _files_per_task(client, count):
    workers = max(1, len(client.scheduler_info().get("workers", {})))
    return max(1, min(32, count // (workers * 8)))


def _write_report(out_dir, report):
    """The report beside the outputs, whole or absent as they are."""
    fd, temporary = tempfile.mkstemp(prefix="." + REPORT + ".", dir=out_dir)
    try:
        with os.fdopen(fd, "w") as f:
            json.dump(report.as_json(), f, indent=1)
            f.write("\n")
        os.replace(temporary, os.path.join(out_dir, REPORT))
    except BaseException:
        os.unlink(temporary)
        raise


def convert(inputs, out_dir, format="png", width=0, height=0, fit="aspect", client=None,
            workers=None, world_file=None, progress=None, files_per_task=None):
    """Converts every file of `inputs` (paths, folders, glob patterns) into
    `out_dir`, a task a file, on the Dask cluster of `client` (a
    distributed.Client, or a scheduler's address such as "tcp://host:8786");
    with no client, on a local cluster of `workers` processes (default: one
    per core). Outputs that exist are left alone. `progress(done, total,
    input, outcome, sentence)` is called as each input ends. A task takes
    `files_per_task` files (default: a few tasks for each worker, at most 32
    files a task, so that the scheduler's cost per task is shared by
    several small files). Returns the Report, also written as JSON into
    out_dir/dgnfilter-batch.json."""
    import distributed

    if format not in _EXTENSIONS:
        raise ValueError(f"format {format!r}: not a format (png, bmp, svg or json)")
    started = time.monotonic()
    out_dir = os.path.abspath(os.fspath(out_dir))
    os.makedirs(out_dir, exist_ok=True)
    files = [os.path.abspath(f) for f in expand(inputs)]
    tasks, refusals = plan(files, out_dir, format)
    outcome = {f: ("refused", s) for f, s in refusals}
    todo = []
    for f, out in tasks:
        if os.path.lexists(out):
            outcome[f] = ("left alone", f"{out}: already exists, left alone")
        else:
            todo.append((f, out))
    output_of = dict(tasks)

    own_cluster = None
    if client is None:
        own_cluster = distributed.LocalCluster(n_workers=workers or os.cpu_count() or 1,
                                               threads_per_worker=1, processes=True,
                                               dashboard_address=None)
        client = distributed.Client(own_cluster)
    elif isinstance(client, str):
        client = distributed.Client(client)
        own_cluster = client
    try:
        done = len(files) - len(todo)
        if progress is not None:
            for f in files:
                if f in outcome:
                    progress(files.index(f) + 1, len(files), f, *outcome[f])
        per_task = files_per_task or _files_per_task(client, len(todo))
        futures = {}
        for at in range(0, len(todo), per_task):
            jobs = todo[at:at + per_task]
            future = client.submit(convert_many, jobs, format, width, height, fit, world_file,
                                   pure=False, retries=2)
            futures[future] = jobs
        for future in distributed.as_completed(futures):
            for (f, _), result in zip(futures[future], future.result()):
                outcome[f] = tuple(result)
                done += 1
                if progress is not None:
                    progress(done, len(files), f, *outcome[f])
    finally:
        if own_cluster is not None:
            client.close()
            own_cluster.close()
    _remove_stale_temporaries(out_dir, output_of.values())

    report = Report()
    for f in files:
        kind, sentence = outcome[f]
        if kind == "converted":
            report.converted.append((f, output_of[f]))
        elif kind == "left alone":
            report.left_alone.append((f, output_of[f]))
        else:
            report.refused.append((f, sentence))
    report.seconds = time.monotonic() - started
    _write_report(out_dir, report)
    return report


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="python3 -m dgnfilter.batch",
        description="Converts design files on a Dask cluster, as dgnrender -o DIR does.")
    parser.add_argument("inputs", nargs="+", help="design files, folders or glob patterns")
    parser.add_argument("-o", "--output", required=True, help="the output folder")
    parser.add_argument("--scheduler", help="a Dask scheduler's address (tcp://HOST:8786); "
                        "default: a local cluster")
    parser.add_argument("--workers", type=int, help="worker processes of the local cluster "
                        "(default: one per core)")
    parser.add_argument("--format", default="png", choices=sorted(_EXTENSIONS))
    parser.add_argument("-W", "--width", type=int, default=0)
    parser.add_argument("-H", "--height", type=int, default=0)
    parser.add_argument("--fit", default="aspect")
    parser.add_argument("--world-file", nargs="?", const=True, default=None,
                        choices=[True, "wld"], help="a world file beside each picture")
    parser.add_argument("--files-per-task", type=int, help="files converted by one task "
                        "(default: a few tasks for each worker, at most 32 files a task)")
    parser.add_argument("-q", "--quiet", action="store_true", help="no progress")
    args = parser.parse_args(argv)

    name = "dgnfilter.batch"
    shown = not args.quiet and sys.stderr.isatty()
    # The client's connections end with the run: what asyncio says of their
    # futures then ("Future exception was never retrieved") is no news of the
    # conversion, and every line on standard error is a refusal or the summary.
    logging.getLogger("asyncio").setLevel(logging.CRITICAL)

    def progress(done, total, path, kind, sentence):
        if kind == "refused":
            print(f"{name}: {sentence}", file=sys.stderr, flush=True)
        elif kind == "left alone" and not args.quiet:
            print(f"{name}: {sentence}", file=sys.stderr, flush=True)
        if shown:
            print(f"[{done}/{total}] {path}", file=sys.stderr, flush=True)

    try:
        report = convert(args.inputs, args.output, format=args.format, width=args.width,
                         height=args.height, fit=args.fit, client=args.scheduler,
                         workers=args.workers, world_file=args.world_file, progress=progress,
                         files_per_task=args.files_per_task)
    except (ValueError, OSError) as e:
        print(f"{name}: {e}", file=sys.stderr)
        return 2
    if not args.quiet:
        print(f"{name}: {report.summary()}", file=sys.stderr)
    return 1 if report.refused else 0


if __name__ == "__main__":
    # The tasks must name the package's module, which workers import, not
    # __main__.
    from dgnfilter.batch import main as _main

    sys.exit(_main())
