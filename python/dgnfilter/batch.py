"""Batch conversion of design files on Dask, from one machine to a cluster.

Each input file is converted by a task of a Dask cluster (small files share
one, so that each task carries about as much work as the others): a local
cluster of worker processes on this machine by default, or the scheduler of a
cluster of hosts that share the storage where the inputs and the output
folder lie (the same paths on every host). Outputs are named as dgnrender
names them in a folder, ``NAME`` + the format's extension, and written as
dgnrender writes them: through a temporary beside the output, renamed into
place when whole. So an output is whole or absent whatever happens to a
worker, and a task that Dask runs again after its worker died writes it
afresh.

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
import stat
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


def _resolver():
    """resolve(path): os.path.realpath of path, with each folder resolved once
    (a batch resolves every input and output, most in a few folders), and
    os.lstat's answer for path (None when nothing is there), so that the
    batch looks each path up once (on shared storage, each lookup is a
    round trip to its server)."""
    folders = {}

    def resolve(path):
        head, name = os.path.split(path)
        real = folders.get(head)
        if real is None:
            real = folders[head] = os.path.realpath(head)
        try:
            status = os.lstat(path)
        except OSError:
            return os.path.join(real, name), None
        if stat.S_ISLNK(status.st_mode):
            return os.path.realpath(path), status
        return os.path.join(real, name), status

    return resolve


def _status(path):
    """os.lstat's answer for path, None when nothing is there."""
    try:
        return os.lstat(path)
    except OSError:
        return None


def _size(path, status):
    """The size of the file at path, from its lstat status (None: nothing
    there, size 0)."""
    if status is None:
        return 0
    if stat.S_ISLNK(status.st_mode):
        try:
            return os.stat(path).st_size
        except OSError:
            return 0
    return status.st_size


def _plan(files, out_dir, format):
    """plan(), and for each task what was looked up on the way: its input's
    size and whether its output is there."""
    extension = _EXTENSIONS[format]
    resolve = _resolver()
    owners, sizes = set(), []
    for f in files:
        key, status = resolve(f)
        owners.add(key)
        sizes.append(_size(f, status))
    tasks, refusals, taken, found = [], [], {}, []
    for f, size in zip(files, sizes):
        stem = os.path.splitext(os.path.basename(f))[0]
        out = os.path.join(out_dir, stem + extension)
        key, status = resolve(out)
        if key in owners:
            refusals.append((f, f"{f}: its output {out} would replace an input"))
        elif key in taken or os.path.basename(out) == REPORT:
            first = taken.get(key, "the batch's report")
            refusals.append((f, f"{f}: its output {out} is already the output of {first}"))
        else:
            taken[key] = f
            tasks.append((f, out))
            found.append((size, status is not None))
    return tasks, refusals, found


def plan(files, out_dir, format):
    """Each input's output, as dgnrender names it; and the inputs refused
    before they are converted (two inputs of one output, an output that would
    replace an input), with dgnrender's sentences."""
    tasks, refusals, _ = _plan(files, out_dir, format)
    return tasks, refusals


def convert_one(source, output, format="png", width=0, height=0, fit="aspect", world_file=None):
    """One conversion of a task: `source` into `output` unless it is there.
    Returns ("converted", None) or ("refused", sentence). An output found here
    was written by an earlier attempt of this task (one whose worker died
    before it reported), so it counts as converted."""
    try:
        dgnfilter.convert(source, output, width=width, height=height, fit=fit, format=format,
                          no_clobber=True, world_file=world_file)
        return "converted", None
    except dgnfilter.Error as e:
        return "refused", str(e)


def convert_many(jobs, format="png", width=0, height=0, fit="aspect", world_file=None):
    """Several files: [(source, output)] into their outcomes."""
    return [convert_one(source, output, format, width, height, fit, world_file)
            for source, output in jobs]


def _convert_task(jobs, options):
    """One task of the batch: [(source, output)] converted in turn. Its
    answer goes back to the client for every task, so it is short: the
    refusals alone, as (position in jobs, sentence)."""
    refused = []
    for at, (source, output) in enumerate(jobs):
        kind, sentence = convert_one(source, output, **options)
        if kind == "refused":
            refused.append((at, sentence))
    return refused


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


# What converting a file costs, counted in bytes of input: its size, and for
# what every file costs whatever its size (the module's load of it, the
# picture's encoding at its default size, the output's creation and rename)
# about what a quarter of a MB of drawing costs.
_FILE_COST = 256 * 1024
# A task's share of the work, in those bytes: from about 60 ms of one core
# (some fifteen small drawings; the cost of a task to Dask, a ms or two, is
# then a few percent of it) up to under a second.
_TASK_LEAST = 4 << 20
_TASK_MOST = 48 << 20
# The most files of one task: what its worker holds, and loses if it dies.
_TASK_FILES = 256


def _threads(client):
    """The threads of the cluster's workers, at least 1."""
    workers = client.scheduler_info().get("workers", {}).values()
    return max(1, sum(w.get("nthreads", 1) for w in workers))


def group(jobs, threads, files_per_task=None, sizes=None):
    """The tasks of a batch: jobs (source, output) in groups, each group one
    task. With files_per_task, that many files a task in the order given;
    otherwise the costliest first and in groups that carry a share of the
    work still to hand out: a quarter of each thread's share, within
    _TASK_LEAST and _TASK_MOST, so that tasks grow smaller towards the end and
    every thread ends at about the same time. A file that costs more than the
    share is a task alone. `sizes`: the inputs' sizes, when they are known
    (a file that is not there costs _FILE_COST, and is refused at once)."""
    if files_per_task:
        return [jobs[at:at + files_per_task] for at in range(0, len(jobs), files_per_task)]
    if sizes is None:
        sizes = [_size(source, _status(source)) for source, _ in jobs]
    costs = [size + _FILE_COST for size in sizes]
    order = sorted(range(len(jobs)), key=lambda i: -costs[i])
    left = sum(costs)
    groups, at = [], 0
    while at < len(order):
        share = min(_TASK_MOST, max(_TASK_LEAST, left / (threads * 4)))
        first = order[at]
        members, cost = [jobs[first]], costs[first]
        at += 1
        while (at < len(order) and len(members) < _TASK_FILES
               and cost + costs[order[at]] <= share):
            members.append(jobs[order[at]])
            cost += costs[order[at]]
            at += 1
        groups.append(members)
        left -= cost
    return groups


def _write_report(out_dir, report):
    """The report beside the outputs, whole or absent as they are: one entry
    a line, each written by json's C encoder (an archive's report may hold
    millions)."""
    fd, temporary = tempfile.mkstemp(prefix="." + REPORT + ".", dir=out_dir)
    try:
        with os.fdopen(fd, "w") as f:
            parts = report.as_json()
            f.write("{\n")
            for name, entries in parts.items():
                if isinstance(entries, list):
                    lines = ",\n  ".join(map(json.dumps, entries))
                    f.write(f' "{name}": [\n  {lines}\n ],\n' if entries else f' "{name}": [],\n')
            f.write(f' "seconds": {json.dumps(parts["seconds"])}\n}}\n')
        os.replace(temporary, os.path.join(out_dir, REPORT))
    except BaseException:
        os.unlink(temporary)
        raise


def convert(inputs, out_dir, format="png", width=0, height=0, fit="aspect", client=None,
            workers=None, world_file=None, progress=None, files_per_task=None):
    """Converts every file of `inputs` (paths, folders, glob patterns) into
    `out_dir` on the Dask cluster of `client` (a distributed.Client, or a
    scheduler's address such as "tcp://host:8786"); with no client, on a
    local cluster of `workers` processes (default: one per core). Outputs
    that exist are left alone. `progress(done, total, input, outcome,
    sentence)` is called as each input ends. A task takes `files_per_task`
    files; by default, small files share a task and large ones go alone, so
    that each task carries a comparable share of the work and Dask's cost of
    a task is small beside it (see group()). Returns the Report, also
    written as JSON into out_dir/dgnfilter-batch.json."""
    import distributed

    if format not in _EXTENSIONS:
        raise ValueError(f"format {format!r}: not a format (png, bmp, svg or json)")
    started = time.monotonic()
    out_dir = os.path.abspath(os.fspath(out_dir))
    os.makedirs(out_dir, exist_ok=True)
    files = [os.path.abspath(f) for f in expand(inputs)]
    tasks, refusals, found = _plan(files, out_dir, format)
    outcome = {f: ("refused", s) for f, s in refusals}
    todo, sizes = [], []
    for (f, out), (size, there) in zip(tasks, found):
        if there:
            outcome[f] = ("left alone", f"{out}: already exists, left alone")
        else:
            todo.append((f, out))
            sizes.append(size)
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
            for at, f in enumerate(files):
                if f in outcome:
                    progress(at + 1, len(files), f, *outcome[f])
        groups = group(todo, _threads(client), files_per_task, sizes)
        options = dict(format=format, width=width, height=height, fit=fit,
                       world_file=world_file)
        # One submission: the tasks run in the order of the groups.
        futures = client.map(_convert_task, groups, options=options, pure=False, retries=2,
                             key="dgnfilter-batch")
        jobs_of = dict(zip((f.key for f in futures), groups))
        for finished in distributed.as_completed(futures, with_results=True).batches():
            for future, refused in finished:
                jobs = jobs_of[future.key]
                sentences = dict(refused)
                for at, (f, _) in enumerate(jobs):
                    outcome[f] = ("refused", sentences[at]) if at in sentences \
                        else ("converted", None)
                    done += 1
                    if progress is not None:
                        progress(done, len(files), f, *outcome[f])
                future.release()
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
                        "(default: small files share a task, large ones go alone)")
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
