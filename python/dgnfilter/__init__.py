"""Read DGN design files with the dgnfilter module, as its host dgnrender does.

- ``info(path, width=0, height=0, fit="aspect")``: what the information query answers;
- ``render(path, ...)``: the picture, a numpy array (height, width, 3) of uint8, RGB;
- ``read(path)``: the drawing, its pens, brushes and objects as numpy arrays;
- ``convert(src, dst, ...)``: one conversion as dgnrender makes it, whole or not at all.

Sizes follow dgnrender's ``-W``, ``-H`` and ``--fit``: a side of 0 is a side not
given. Failures raise ``dgnfilter.Error`` (also ``ValueError``, ``OSError`` or
``MemoryError``) with dgnrender's sentence. The interpreter's lock is released
while a file is converted, so threads convert in parallel. The batch conversion
on Dask is ``dgnfilter.batch``.
"""

import numpy as _np

from ._errors import Error, FileError, FormatError, OutOfMemoryError
from ._dgnfilter import Info, convert, info, module_path, render
from ._dgnfilter import read as _read

__all__ = [
    "Drawing", "Error", "FileError", "FormatError", "Info", "OutOfMemoryError", "convert",
    "info", "module_path", "read", "render",
]

_POINT = ("f8", (3,))
PEN = _np.dtype([("color", "u1", (3,)), ("width", "i4"), ("style", "i4")])
BRUSH = _np.dtype([("color", "u1", (3,)), ("style", "i4")])
LINE = _np.dtype([("start", *_POINT), ("end", *_POINT), ("pen", "i4"), ("index", "i4")])
POLYGON = _np.dtype([("corners", "f8", (4, 3)), ("pen", "i4"), ("brush", "i4"),
                     ("index", "i4")])
ELLIPSE = _np.dtype([("center", *_POINT), ("radii", *_POINT), ("start", *_POINT),
                     ("end", *_POINT), ("full", "?"), ("pen", "i4"), ("brush", "i4"),
                     ("index", "i4")])


class Drawing:
    """The drawing result of a design file, read back from the vector kernel.

    Coordinates are the file's own design units (the 32-bit floats the drawing
    holds, as float64). Each array is a numpy structured array:

    - ``pens``: ``color`` (RGB, 3 x uint8), ``width`` (device pixels),
      ``style`` (0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot);
    - ``brushes``: ``color``, ``style`` (0 solid, 1 hollow);
    - ``lines``: ``start``, ``end`` (x, y, z), ``pen``;
    - ``polygons``: ``corners`` (4 x (x, y, z)), ``pen``, ``brush``;
    - ``ellipses``: ``center``, ``radii`` (primary, secondary, 0), ``start``,
      ``end`` (arcs only), ``full``, ``pen``, ``brush`` (-1: not filled).

    ``pen`` and ``brush`` are indices into ``pens`` and ``brushes``; ``index``
    is the object's place in drawing order. ``extents`` is
    ``(min_x, min_y, max_x, max_y)``, or None for a drawing with no objects.
    """

    def __init__(self, result):
        self._result = result
        a = result.arrays()
        self.extents = a["extents"]
        self.pens = _np.zeros(len(a["pen_widths"]), PEN)
        self.pens["color"] = a["pen_colors"]
        self.pens["width"] = a["pen_widths"]
        self.pens["style"] = a["pen_styles"]
        self.brushes = _np.zeros(len(a["brush_styles"]), BRUSH)
        self.brushes["color"] = a["brush_colors"]
        self.brushes["style"] = a["brush_styles"]
        points, ids = a["line_points"], a["line_ids"]
        self.lines = _np.zeros(len(ids), LINE)
        self.lines["start"], self.lines["end"] = points[:, 0:3], points[:, 3:6]
        self.lines["pen"], self.lines["index"] = ids[:, 0], ids[:, 1]
        points, ids = a["polygon_points"], a["polygon_ids"]
        self.polygons = _np.zeros(len(ids), POLYGON)
        self.polygons["corners"] = points.reshape(-1, 4, 3)
        self.polygons["pen"], self.polygons["brush"] = ids[:, 0], ids[:, 1]
        self.polygons["index"] = ids[:, 2]
        points, ids = a["ellipse_points"], a["ellipse_ids"]
        self.ellipses = _np.zeros(len(ids), ELLIPSE)
        for i, name in enumerate(("center", "radii", "start", "end")):
            self.ellipses[name] = points[:, 3 * i:3 * i + 3]
        self.ellipses["pen"], self.ellipses["brush"] = ids[:, 0], ids[:, 1]
        self.ellipses["full"], self.ellipses["index"] = ids[:, 2] != 0, ids[:, 3]

    def __repr__(self):
        return (f"<dgnfilter.Drawing: {len(self.lines)} lines, {len(self.polygons)} polygons, "
                f"{len(self.ellipses)} ellipses, {len(self.pens)} pens, "
                f"{len(self.brushes)} brushes>")

    def to_json(self):
        """The drawing as dgnrender's JSON output, byte for byte."""
        return self._result.text("json")

    def to_svg(self, width=0, height=0, fit="aspect"):
        """The drawing as dgnrender's SVG output for the same -W, -H and --fit."""
        return self._result.text("svg", width, height, fit)

    def save(self, path, format=None, width=0, height=0, fit="aspect", no_clobber=False):
        """Writes the drawing into path (.svg or .json, or as format names),
        whole or not at all. False when no_clobber left an existing file alone."""
        return self._result.save(path, format, width, height, fit, no_clobber)


def read(path):
    """The drawing result of the design file at path (str or os.PathLike)."""
    return Drawing(_read(path))
