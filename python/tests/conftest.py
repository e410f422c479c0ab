"""What the Python tests compare with: dgnrender and the fixture files of the
build tree ($DGN_BUILD, which ctest sets; build/ of the worktree otherwise)."""
import os
import pathlib
import shutil
import subprocess

import pytest

SOURCE = pathlib.Path(os.environ.get("DGN_SOURCE", pathlib.Path(__file__).resolve().parents[2]))
BUILD = pathlib.Path(os.environ.get("DGN_BUILD", SOURCE / "build"))
DGNRENDER = BUILD / "bin" / "dgnrender"
FIXTURES = BUILD / "bin" / "python_fixtures"


def dgnrender(*args, cwd=None):
    """dgnrender's exit status, standard output and the sentences of its
    messages (without "dgnrender: ")."""
    run = subprocess.run([str(DGNRENDER), "-q", *map(str, args)], cwd=cwd,
                         capture_output=True, text=True, errors="surrogateescape")
    sentences = [line.removeprefix("dgnrender: ") for line in run.stderr.splitlines()]
    return run.returncode, run.stdout, sentences


@pytest.fixture(scope="session")
def corpus(tmp_path_factory):
    """The fixture set as files (good and bad ones), with the example drawing."""
    folder = tmp_path_factory.mktemp("corpus")
    subprocess.run([str(FIXTURES), str(folder)], check=True, capture_output=True)
    shutil.copy(SOURCE / "examples" / "site-plan.dgn", folder)
    return sorted(folder.glob("*.dgn"))


@pytest.fixture(scope="session")
def good(corpus):
    """The files of the corpus that dgnrender converts."""
    out = corpus[0].parent / "probe"
    out.mkdir()
    dgnrender(*corpus, "-o", out, "--format", "json")
    return [f for f in corpus if (out / (f.stem + ".json")).exists()]
