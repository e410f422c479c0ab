"""dgnfilter.batch on Dask: local clusters, a killed worker, and a scheduler
and workers started apart as on several hosts, against dgnrender -j."""
import json
import re
import os
import shutil
import signal
import subprocess
import sys
import threading
import time

import distributed
import pytest

import dgnfilter.batch
from conftest import DGNRENDER, SOURCE, dgnrender


@pytest.fixture(scope="module")
def archive(corpus, tmp_path_factory):
    """A few hundred small files, good and bad: the fixture set and copies of
    the example and of the larger fixtures under names of their own."""
    folder = tmp_path_factory.mktemp("archive")
    for f in corpus:
        shutil.copy(f, folder)
    sources = [SOURCE / "examples" / "site-plan.dgn"] + [f for f in corpus if "every" in f.name]
    for i in range(90):
        source = sources[i % len(sources)]
        shutil.copy(source, folder / f"copy-{i:03}-{source.name}")
    (folder / "notes.txt").write_text("not an input: the folder's .dgn files are")
    return folder


def reference(archive, out, *options):
    """dgnrender -j over the archive's files into `out`: its sentences."""
    files = dgnfilter.batch.expand([archive])
    status, _, sentences = dgnrender("-j", "3", *files, "-o", out, *options)
    return files, sentences


def assert_same_as_dgnrender(report, files, sentences, ours, theirs):
    assert [m for _, m in report.refused] == sentences
    converted = sorted(p.name for p in theirs.iterdir())
    assert sorted(os.path.basename(o) for _, o in report.converted + report.left_alone) == \
        converted
    assert len(report.converted) + len(report.left_alone) + len(report.refused) == len(files)
    # Every output whole: byte for byte dgnrender's, and nothing else there.
    assert sorted(p.name for p in ours.iterdir()) == sorted(converted + [dgnfilter.batch.REPORT])
    for name in converted:
        assert (ours / name).read_bytes() == (theirs / name).read_bytes(), name


def test_a_local_cluster_converts_as_dgnrender_and_a_second_run_nothing(archive, tmp_path):
    theirs, ours = tmp_path / "theirs", tmp_path / "ours"
    files, sentences = reference(archive, theirs, "-W", "120")
    assert len(files) > 250 and sentences
    report = dgnfilter.batch.convert([archive], ours, width=120, workers=3)
    assert_same_as_dgnrender(report, files, sentences, ours, theirs)
    written = json.loads((ours / dgnfilter.batch.REPORT).read_text())
    assert written["refused"] == [{"input": i, "message": m} for i, m in report.refused]
    assert len(written["converted"]) == len(report.converted) > 200

    again = dgnfilter.batch.convert([str(archive / "*.dgn")], ours, width=120, workers=3)
    assert again.converted == [] and again.refused == report.refused
    assert sorted(again.left_alone) == sorted(report.converted)
    assert again.summary().startswith(f"0 converted, {len(report.converted)} left alone, ")


def test_outputs_that_clash_are_refused_as_dgnrender_refuses_them(tmp_path):
    site = SOURCE / "examples" / "site-plan.dgn"
    a, b, out = tmp_path / "a", tmp_path / "b", tmp_path / "out"
    for folder in (a, b, out):
        folder.mkdir()
    for name in ("one.dgn", "x.png", "s.dgn", "dgnfilter-batch.dgn"):
        shutil.copy(site, a / name)
    shutil.copy(site, b / "one.dgn")
    shutil.copy(site, out / "s.png")
    (a / "t.dgn").symlink_to(out / "s.png")
    (tmp_path / "linked").symlink_to(a, target_is_directory=True)
    cases = [  # inputs, the output folder
        ([a / "x.png", a / "one.dgn"], a),  # x.png's output is x.png itself
        ([a / "x.png"], tmp_path / "linked"),  # the same, through a linked folder
        ([a / "one.dgn", b / "one.dgn", a / "one.dgn"], out),  # one output of two inputs
        ([a / "s.dgn", a / "t.dgn"], out),  # s's output is what the link t names
    ]
    for inputs, folder in cases:
        files = [str(f) for f in inputs]
        _, _, sentences = dgnrender(*files, "-o", folder)
        assert sentences, files
        assert [m for _, m in dgnfilter.batch.plan(files, str(folder), "png")[1]] == sentences
    # The report's name is taken.
    report = out / dgnfilter.batch.REPORT
    assert dgnfilter.batch.plan([str(a / "dgnfilter-batch.dgn")], str(out), "json")[1] == [
        (str(a / "dgnfilter-batch.dgn"), f"{a}/dgnfilter-batch.dgn: its output {report} is "
         "already the output of the batch's report")]


def test_tasks_carry_comparable_work_and_a_large_file_goes_alone(tmp_path):
    # Sparse files: their sizes, not their bytes on disk.
    sizes = [30 << 20, 1 << 20, 10 << 10, 200 << 20] + [10 << 10] * 300 + [2 << 20] * 40
    jobs = []
    for i, size in enumerate(sizes):
        path = tmp_path / f"{i:03}.dgn"
        with open(path, "wb") as f:
            f.truncate(size)
        jobs.append((str(path), str(tmp_path / f"{i:03}.png")))
    jobs.append((str(tmp_path / "missing.dgn"), str(tmp_path / "missing.png")))
    groups = dgnfilter.batch.group(jobs, threads=4)
    # Every file once; the costliest first, each alone, the small ones shared.
    assert sorted(j for g in groups for j in g) == sorted(jobs)
    assert groups[0] == [jobs[3]] and groups[1] == [jobs[0]]
    assert len(groups) < len(jobs) / 8 and max(map(len, groups)) > 10
    # Given a count, that many files a task, in the order given.
    assert dgnfilter.batch.group(jobs, threads=4, files_per_task=100) == \
        [jobs[0:100], jobs[100:200], jobs[200:300], jobs[300:]]


def test_a_worker_killed_while_it_holds_tasks_loses_nothing(archive, tmp_path):
    """A worker is killed in the middle of a task: the scheduler lists tasks
    on it then, and the batch still ends as dgnrender -j does."""
    theirs, ours = tmp_path / "theirs", tmp_path / "ours"
    files, sentences = reference(archive, theirs, "-W", "900", "--format", "bmp")
    taken, ready = tmp_path / "taken", tmp_path / "ready"
    os.mkfifo(ready)

    def hold_a_conversion(taken, ready):
        # In each worker: the second conversion of a task, in the first
        # worker to get there (the one that creates `taken`), writes its
        # process id and the input into the pipe `ready` and waits there
        # until the process is killed. The task's first output is written by
        # then: its next attempt finds it.
        import os
        import threading

        import distributed
        import dgnfilter

        convert, calls = dgnfilter.convert, []

        def held(source, *args, **kwargs):
            calls.append(distributed.get_worker().get_current_task())
            if calls[-2:] == [calls[-1]] * 2:
                try:
                    os.close(os.open(taken, os.O_CREAT | os.O_EXCL | os.O_WRONLY))
                except FileExistsError:
                    pass
                else:
                    with open(ready, "w") as pipe:
                        pipe.write(f"{os.getpid()} {source}")
                    threading.Event().wait()
            return convert(source, *args, **kwargs)

        dgnfilter.convert = held

    with distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        address_of = {pid: address for address, pid in client.run(os.getpid).items()}
        client.run(hold_a_conversion, str(taken), str(ready))
        seen = {}

        def kill_the_holder():
            with open(ready) as pipe:  # until a worker holds its conversion
                said = pipe.read()
            if said:
                pid, seen["input"] = said.split(" ", 1)
                seen["pid"] = int(pid)
                try:
                    address = address_of[seen["pid"]]
                    seen["processing"] = client.processing([address])[address]
                finally:  # the worker waits for it
                    os.kill(seen["pid"], signal.SIGKILL)

        killer = threading.Thread(target=kill_the_holder)
        killer.start()
        try:
            report = dgnfilter.batch.convert([archive], ours, format="bmp", width=900,
                                             client=client)
        finally:
            if killer.is_alive():  # no worker held a conversion: the reader ends
                os.close(os.open(ready, os.O_WRONLY | os.O_NONBLOCK))
            killer.join()
        # The batch ended on the other workers and on the one started anew.
        assert seen["pid"] not in client.run(os.getpid).values()
    # The killed worker held the task of `input` (and the next one, perhaps)
    # when it died; another worker converted it.
    assert seen["processing"] and seen["input"] in files
    assert_same_as_dgnrender(report, files, sentences, ours, theirs)


def test_a_scheduler_and_workers_apart_as_on_several_hosts(archive, tmp_path):
    theirs, ours = tmp_path / "theirs", tmp_path / "ours"
    files, sentences = reference(archive, theirs, "--format", "svg")
    address_file = tmp_path / "scheduler.json"
    env = dict(os.environ)
    scheduler = subprocess.Popen(
        [sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
         "--port", "0", "--no-dashboard", "--scheduler-file", str(address_file)],
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    workers = []
    try:
        for _ in range(100):
            if address_file.exists() and address_file.stat().st_size > 0:
                break
            time.sleep(0.1)
        address = json.loads(address_file.read_text())["address"]
        assert address.startswith("tcp://127.0.0.1:")
        for _ in range(2):
            workers.append(subprocess.Popen(
                [sys.executable, "-m", "distributed.cli.dask_worker", address, "--nthreads", "1",
                 "--no-dashboard", "--host", "127.0.0.1"],
                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        with distributed.Client(address) as client:
            client.wait_for_workers(2, timeout=60)
        run = subprocess.run(
            [sys.executable, "-m", "dgnfilter.batch", str(archive), "-o", str(ours),
             "--scheduler", address, "--format", "svg"],
            env=env, capture_output=True, text=True, timeout=300)
    finally:
        for p in workers + [scheduler]:
            p.terminate()
        for p in workers + [scheduler]:
            p.wait(timeout=30)
    assert run.returncode == 1
    lines = run.stderr.splitlines()
    assert sorted(lines[:-1]) == sorted(f"dgnfilter.batch: {s}" for s in sentences)
    converted = len(list(theirs.iterdir()))
    assert re.fullmatch(rf"dgnfilter.batch: {converted} converted, {len(sentences)} refused "
                        r"\([0-9.]+ s\)", lines[-1])
    report = dgnfilter.batch.Report(
        converted=[(i["input"], i["output"]) for i in json.loads(
            (ours / dgnfilter.batch.REPORT).read_text())["converted"]],
        refused=[(None, s) for s in sentences])
    assert_same_as_dgnrender(report, files, sentences, ours, theirs)
