"""The package's answers against dgnrender's on the examples and fixtures."""
import concurrent.futures
import errno
import json
import os
import pathlib

import numpy as np
import pytest

import dgnfilter
from conftest import SOURCE, dgnrender

SITE = SOURCE / "examples" / "site-plan.dgn"

# dgnrender's size options and the package's arguments for them.
SIZES = [
    ([], {}),
    (["-W", "300"], {"width": 300}),
    (["-H", "150"], {"height": 150}),
    (["-W", "320", "-H", "90"], {"width": 320, "height": 90}),
    (["-W", "200", "--fit", "exact"], {"width": 200, "fit": "exact"}),
    (["-H", "120", "--fit", "width"], {"height": 120, "fit": 2}),
]


def png_pixels(path):
    from osgeo import gdal
    data = gdal.Open(str(path)).ReadAsArray()  # bands, rows, columns
    return np.moveaxis(data, 0, -1)


def test_info_fields_and_refusals_are_dgnrenders(corpus):
    for path in corpus:
        for options, kwargs in SIZES[:2]:
            status, text, sentences = dgnrender("--info", path, *options)
            if status == 0:
                fields = dict(line.split(": ", 1) for line in text.splitlines())
                info = dgnfilter.info(path, **kwargs)
                got = {"format": info.format, "width": info.width, "height": info.height,
                       "bits-per-pixel": info.bits_per_pixel,
                       "size-in-bytes": info.size_in_bytes, "compression": info.compression}
                assert {k: str(v) for k, v in got.items()} == fields, path
            else:
                with pytest.raises(dgnfilter.Error) as raised:
                    dgnfilter.info(path, **kwargs)
                assert [str(raised.value)] == sentences, path


def refused_alike(status, sentences, call):
    """When dgnrender refused, the call raises its sentence: True."""
    if status == 0:
        return False
    with pytest.raises(dgnfilter.Error) as raised:
        call()
    assert [str(raised.value)] == sentences
    return True


def test_pictures_are_the_pngs_pixels(good, tmp_path):
    for path in good:
        for options, kwargs in SIZES if path == SITE or path.name.startswith("every") else SIZES[:2]:
            png = tmp_path / "picture.png"
            status, _, sentences = dgnrender(path, "-o", png, *options)
            if refused_alike(status, sentences, lambda: dgnfilter.render(path, **kwargs)):
                continue
            pixels = dgnfilter.render(path, **kwargs)
            assert pixels.dtype == np.uint8 and pixels.flags.c_contiguous
            np.testing.assert_array_equal(pixels, png_pixels(png), err_msg=f"{path} {options}")


def same_floats(ours, theirs):
    """The drawing's floats, and the JSON's numbers that read back as them."""
    return np.array_equal(np.asarray(ours), np.asarray(theirs, np.float32).astype(np.float64))


EXTENTS = ("minX", "minY", "maxX", "maxY")


def test_drawings_are_the_jsons(good, tmp_path):
    for path in good:
        out = tmp_path / "drawing.json"
        assert dgnrender(path, "-o", out)[0] == 0
        drawing = dgnfilter.read(path)
        assert drawing.to_json() == out.read_text()
        expected = json.loads(out.read_text())
        e = expected["extents"]
        if e is None:
            assert drawing.extents is None
        else:
            # Doubles, written in their shortest form; those of a drawing
            # beyond a float's range as floats.
            ours, theirs = np.array(drawing.extents), np.array([e[k] for k in EXTENTS], float)
            assert np.array_equal(ours, theirs) or same_floats(ours, theirs)
        colour = lambda c: [int(c[i:i + 2], 16) for i in (1, 3, 5)]
        assert [[list(p["color"]), p["width"], p["style"]] for p in drawing.pens] == [
            [colour(p["color"]), p["width"], p["style"]] for p in expected["pens"]]
        assert [[list(b["color"]), b["style"]] for b in drawing.brushes] == [
            [colour(b["color"]), b["style"]] for b in expected["brushes"]]
        objects = expected["objects"]
        kinds = {"line": drawing.lines, "polygon": drawing.polygons,
                 "ellipse": drawing.ellipses}
        assert sum(len(a) for a in kinds.values()) == len(objects)
        for kind, rows in kinds.items():
            for row in rows:
                o = objects[row["index"]]
                assert o["kind"] == kind and o["pen"] == row["pen"]
                if kind == "line":
                    assert same_floats(row["start"], o["start"])
                    assert same_floats(row["end"], o["end"])
                elif kind == "polygon":
                    assert same_floats(row["corners"], o["corners"]) and row["brush"] == o["brush"]
                else:
                    assert row["full"] == o["full"] and row["brush"] == o["brush"]
                    for name in ("center", "radii", "start", "end"):
                        assert same_floats(row[name], o[name]), (path, name)


def test_svgs_and_conversions_are_dgnrenders_bytes(good, tmp_path):
    for path in good[::5] + [SITE]:
        for options, kwargs in SIZES[:4]:
            for extension in ("png", "bmp", "svg", "json"):
                theirs, ours = tmp_path / f"theirs.{extension}", tmp_path / f"ours.{extension}"
                status, _, sentences = dgnrender(path, "-o", theirs, *options)
                if refused_alike(status, sentences,
                                 lambda: dgnfilter.convert(path, ours, **kwargs)):
                    assert not ours.exists()
                    continue
                assert dgnfilter.convert(path, ours, **kwargs) is True
                assert ours.read_bytes() == theirs.read_bytes(), (path, options, extension)
                if extension == "svg":
                    assert dgnfilter.read(path).to_svg(**kwargs) == theirs.read_text()
                    saved = tmp_path / "saved.svg"
                    assert dgnfilter.read(path).save(saved, **kwargs) is True
                    assert saved.read_bytes() == theirs.read_bytes()


def test_world_files_and_names_without_a_format(tmp_path):
    assert dgnrender(SITE, "-o", tmp_path / "theirs.png", "--world-file", "-W", "500")[0] == 0
    assert dgnfilter.convert(SITE, tmp_path / "ours.png", width=500, world_file=True)
    assert (tmp_path / "ours.pgw").read_bytes() == (tmp_path / "theirs.pgw").read_bytes()
    assert dgnfilter.convert(SITE, tmp_path / "thumbnail", format="bmp")
    assert dgnrender(SITE, "-o", tmp_path / "theirs.bmp")[0] == 0
    assert (tmp_path / "thumbnail").read_bytes() == (tmp_path / "theirs.bmp").read_bytes()


def test_paths_may_be_str_bytes_or_path_like(tmp_path):
    class Named:
        def __fspath__(self):
            return str(SITE)

    reference = dgnfilter.info(str(SITE))
    for path in (SITE, os.fsencode(SITE), Named()):
        assert dgnfilter.info(path) == reference
    # A name that is not UTF-8 keeps its bytes, in the sentence too.
    odd = os.fsdecode(b"odd-\xe9.dgn")
    (tmp_path / odd).write_bytes(b"not a design file")
    with pytest.raises(dgnfilter.FormatError) as raised:
        dgnfilter.read(tmp_path / odd)
    assert str(raised.value) == f"{tmp_path / odd}: not a DGN design file"
    with pytest.raises(TypeError):
        dgnfilter.info(42)


def cut(data, size):
    return data[:size]


@pytest.fixture
def damaged(tmp_path):
    site = SITE.read_bytes()
    files = {
        "not-design.dgn": b"Hello, this is no drawing\n" * 4,
        "empty.dgn": b"",
        "truncated.dgn": site[:len(site) // 2 + 1],
        "no-marker.dgn": site[:-2] if site[-2:] == b"\xff\xff" else site,
        "v8.dgn": bytes.fromhex("d0cf11e0a1b11ae1") + bytes(504),
    }
    for name, data in files.items():
        (tmp_path / name).write_bytes(data)
    (tmp_path / "folder.dgn").mkdir()
    return tmp_path


# Each failure: its file, the class it raises, the built-in it is, and errno.
FAILURES = [
    ("not-design.dgn", dgnfilter.FormatError, ValueError, None),
    ("empty.dgn", dgnfilter.FormatError, ValueError, None),
    ("truncated.dgn", dgnfilter.FormatError, ValueError, None),
    ("no-marker.dgn", dgnfilter.FormatError, ValueError, None),
    ("v8.dgn", dgnfilter.FormatError, ValueError, None),
    ("missing.dgn", dgnfilter.FileError, OSError, errno.ENOENT),
    ("folder.dgn", dgnfilter.FileError, OSError, errno.EISDIR),
]


@pytest.mark.parametrize("name, error, builtin, number", FAILURES)
def test_each_failure_raises_its_class_with_dgnrenders_sentence(damaged, name, error, builtin,
                                                                number):
    path = damaged / name
    status, _, sentences = dgnrender(path, "-o", damaged / "out.png")
    assert status == 1 and len(sentences) == 1
    calls = [lambda: dgnfilter.info(path), lambda: dgnfilter.render(path),
             lambda: dgnfilter.read(path), lambda: dgnfilter.convert(path, damaged / "o.png")]
    for call in calls:
        with pytest.raises(error) as raised:
            call()
        assert isinstance(raised.value, dgnfilter.Error) and isinstance(raised.value, builtin)
        assert str(raised.value) == sentences[0]
        if builtin is OSError:
            assert raised.value.errno == number and raised.value.filename == str(path)
    assert not (damaged / "o.png").exists()
    assert sorted(p.name for p in damaged.iterdir() if not p.name.endswith(".dgn")) == []


def test_a_picture_beyond_the_bitmap_limit_is_a_memory_error(tmp_path):
    status, _, sentences = dgnrender(SITE, "-W", "40000", "-H", "40000", "--fit", "exact",
                                     "-o", tmp_path / "big.png")
    assert status == 1
    with pytest.raises(dgnfilter.OutOfMemoryError) as raised:
        dgnfilter.render(SITE, width=40000, height=40000, fit="exact")
    assert isinstance(raised.value, MemoryError) and [str(raised.value)] == sentences


def test_an_output_that_cannot_be_written_is_a_file_error(tmp_path):
    target = tmp_path / "missing-folder" / "out.png"
    status, _, sentences = dgnrender(SITE, "-o", target)
    with pytest.raises(dgnfilter.FileError) as raised:
        dgnfilter.convert(SITE, target)
    assert status == 1 and [str(raised.value)] == sentences
    assert raised.value.errno == errno.ENOENT and raised.value.filename == str(target)


def test_no_clobber_leaves_an_existing_output_alone(tmp_path):
    out = tmp_path / "kept.png"
    out.write_bytes(b"mine")
    assert dgnfilter.convert(SITE, out, no_clobber=True) is False
    assert out.read_bytes() == b"mine"
    assert dgnfilter.convert(SITE, out) is True and out.read_bytes()[:4] == b"\x89PNG"


def test_bad_arguments_are_value_errors():
    for kwargs in ({"fit": "wide"}, {"fit": 4}, {"width": -1}):
        with pytest.raises(ValueError):
            dgnfilter.render(SITE, **kwargs)


def test_a_pool_of_eight_threads_gives_the_same_pixels(good):
    jobs = [(path, size) for path in good[:24] for size in (0, 333)]
    alone = [dgnfilter.render(path, width=size) for path, size in jobs]
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        together = list(pool.map(lambda job: dgnfilter.render(job[0], width=job[1]), jobs * 4))
    for i, pixels in enumerate(together):
        np.testing.assert_array_equal(pixels, alone[i % len(jobs)])
