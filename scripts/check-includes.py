#!/usr/bin/python3
"""Checks the #include edges between the rooms of the tree against the house's
rules, and fails on one that they forbid, naming it by file and line.

Usage: scripts/check-includes.py [--list] [--self-test]
  --list       print every edge between two rooms, and how many of each pair
  --self-test  check the rules themselves on a table of edges, then the tree

Dependencies run one way: filter/ -> convert/ -> dgn/, all of them (and the
layout checks of kernel/) -> the public headers; the kernels -> the public
headers and their own rooms; the host -> the public headers, its own, the
element reader of dgn/ for its inventory and what other writers draw as the
vector kernel does; the browser viewer's module (web/) what the host may and the
host library's headers. Tests, benchmarks, fuzz targets and examples include
anything. The build holds each library target to the same rules (its include
directories, cmake/rooms.cmake): this check also sees the includes of the
other platform's files and of headers no target compiles yet, and says which
rule an include breaks.

An include is resolved as the compiler does: "x" beside the including file
first, then from the tree's root and from include/; <x> from the root and
include/ only. One that names no file of the tree is not an edge.
"""

import os
import re
import signal
import subprocess
import sys

PUBLIC = "include/dgnfilter/"

# The rooms an edge goes between, as the listing shows them.
ROOMS = [
    PUBLIC,
    "filter/",
    "convert/",
    "dgn/",
    "kernel/",
    "toolkit/raster/",
    "toolkit/vector/",
    "toolkit/vector/store/",
    "toolkit/vector/render/",
    "toolkit/vector/agg/",
    "toolkit/vector/gdi/",
    "toolkit/host/",
    "python/",
    "web/",
    "tests/",
    "bench/",
    "fuzz/",
    "examples/",
]

# What the files of a room may include besides their own room's and the public
# headers: folders (ending in /) and single headers. None: anything. The rule
# of the longest matching room applies (the vector kernel's rooms share one).
RULES = {
    PUBLIC: ([], "the public headers include only each other"),
    "dgn/": ([], "dgn/ is the file format alone: no conversion, no exports, no toolkit"),
    "convert/": (["dgn/"], "the conversion builds on the file format alone: not on filter/, "
                 "nor the toolkit"),
    "filter/": (["convert/", "dgn/"], "the filter's code includes the contract with the kernels "
                "(the public headers), never the toolkit"),
    "kernel/": ([], "the layout checks check the public records alone"),
    "toolkit/raster/": ([], "the raster kernel includes the contract and its own headers: "
                        "nothing of the filter or of the vector kernel"),
    "toolkit/vector/": (["toolkit/raster/raster_toolkit.h"],
                        "the vector kernel includes the contract, its own headers and what the "
                        "raster kernel offers the toolkit: nothing of the filter"),
    "toolkit/host/": (["dgn/reader.h", "dgn/framing.h", "toolkit/vector/pens_and_arcs.h"],
                      "the host includes the public headers and its own, the element reader "
                      "(dgn/reader.h, dgn/framing.h) and the vector kernel's "
                      "toolkit/vector/pens_and_arcs.h: not the conversion, nor the kernels' "
                      "internals"),
    "python/": (["toolkit/host/", "dgn/reader.h", "dgn/framing.h",
                 "toolkit/vector/pens_and_arcs.h"],
                "the Python extension is a host on the host library: it includes what a host "
                "may, and the host library's headers"),
    "web/": (["toolkit/host/", "dgn/reader.h", "dgn/framing.h", "toolkit/vector/pens_and_arcs.h"],
             "the browser viewer's module is a host on the host library: it includes what a "
             "host may, and the host library's headers"),
    "tests/": (None, ""),
    "bench/": (None, ""),
    "fuzz/": (None, ""),
    "examples/": (None, ""),
}

# Rooms that no other room of the library includes: the painters stand behind
# the painter interface (toolkit/vector/render/painter.h).
CLOSED = {
    "toolkit/vector/agg/": "the AGG painter is reached through the painter interface alone",
    "toolkit/vector/gdi/": "the GDI painter is reached through the painter interface alone",
}

SOURCE = re.compile(r"\.(c|cc|cpp|h|hpp)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*(["<])([^">]+)[">]')


def longest(prefixes, path):
    found = None
    for prefix in prefixes:
        if path.startswith(prefix) and (found is None or len(prefix) > len(found)):
            found = prefix
    return found


def room_of(path):
    return longest(ROOMS, path)


def verdict(source, target):
    """None when `source` may include `target` (tree paths), else the reason."""
    rule_room = longest(RULES, source)
    if rule_room is None:
        return "no rule for its folder: give its room one in scripts/check-includes.py"
    allowed, reason = RULES[rule_room]
    if allowed is None:
        return None
    closed = longest(CLOSED, target)
    if closed and not source.startswith(closed):
        return CLOSED[closed]
    if target.startswith(rule_room) or target.startswith(PUBLIC):
        return None
    for entry in allowed:
        if target == entry or (entry.endswith("/") and target.startswith(entry)):
            return None
    return reason


def tracked_sources(root):
    try:
        out = subprocess.run(["git", "-C", root, "ls-files", "-co", "--exclude-standard"],
                             check=True, capture_output=True, text=True).stdout
        names = out.splitlines()
    except (OSError, subprocess.CalledProcessError):  # not a git checkout: walk the tree
        names = []
        for folder, dirs, files in os.walk(root):
            dirs[:] = [d for d in dirs if not d.startswith((".", "build"))]
            names += [os.path.relpath(os.path.join(folder, f), root) for f in files]
    return sorted(n for n in names if SOURCE.search(n) and os.path.isfile(os.path.join(root, n)))


def resolve(root, source, quote, name):
    bases = [os.path.dirname(source)] if quote == '"' else []
    bases += ["", "include"]
    for base in bases:
        path = os.path.normpath(os.path.join(base, name))
        if not path.startswith("..") and os.path.isfile(os.path.join(root, path)):
            return path
    return None


def edges(root):
    for source in tracked_sources(root):
        with open(os.path.join(root, source), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = resolve(root, source, match.group(1), match.group(2))
                if target is not None:
                    yield source, number, target


def self_test():
    cases = [  # source, target, allowed
        ("filter/load.cpp", "convert/context.h", True),
        ("filter/load.cpp", "include/dgnfilter/rasterkernel.h", True),
        ("filter/load.cpp", "toolkit/raster/raster_toolkit.h", False),
        ("convert/lines.cpp", "dgn/element.h", True),
        ("convert/lines.cpp", "filter/deliver.h", False),
        ("dgn/reader.cpp", "convert/context.h", False),
        ("dgn/reader.cpp", "filter/save.h", False),
        ("dgn/reader.cpp", "toolkit/vector/pens_and_arcs.h", False),
        ("kernel/layout_checks.cpp", "toolkit/raster/raster_toolkit.h", False),
        ("toolkit/raster/rk_file.cpp", "toolkit/vector/vector_toolkit.h", False),
        ("toolkit/raster/rk_file.cpp", "dgn/decode.h", False),
        ("toolkit/vector/render/render.cpp", "toolkit/raster/raster_toolkit.h", True),
        ("toolkit/vector/render/render.cpp", "toolkit/raster/rk_exports.h", False),
        ("toolkit/vector/store/drawing_store.cpp", "toolkit/vector/render/geometry.h", True),
        ("toolkit/vector/vector_kernel.cpp", "convert/context.h", False),
        ("toolkit/vector/render/render.cpp", "toolkit/vector/agg/agg_pixels.h", False),
        ("toolkit/vector/agg/agg_painter.cpp", "toolkit/vector/agg/agg_pixels.h", True),
        ("toolkit/host/inventory.cpp", "dgn/reader.h", True),
        ("toolkit/host/inventory.cpp", "dgn/framing.h", True),
        ("toolkit/host/inventory.cpp", "dgn/element.h", False),
        ("toolkit/host/inventory.cpp", "convert/context.h", False),
        ("toolkit/host/svg_writer.cpp", "toolkit/vector/pens_and_arcs.h", True),
        ("python/src/extension.cpp", "toolkit/host/job.h", True),
        ("python/src/extension.cpp", "convert/context.h", False),
        ("python/src/extension.cpp", "toolkit/raster/raster_toolkit.h", False),
        ("toolkit/host/svg_writer.cpp", "toolkit/vector/render/geometry.h", False),
        ("toolkit/host/side_channels.cpp", "toolkit/vector/vector_toolkit.h", False),
        ("toolkit/host/side_channels.cpp", "toolkit/raster/raster_toolkit.h", False),
        ("include/dgnfilter/vectorhost.h", "include/dgnfilter/records.h", True),
        ("include/dgnfilter/vectorhost.h", "toolkit/vector/vector_toolkit.h", False),
        ("tests/unit/load_test.cpp", "toolkit/vector/agg/agg_pixels.h", True),
        ("bench/bench_parse.cpp", "convert/context.h", True),
        ("web/viewer_module.cpp", "toolkit/host/job.h", True),
        ("web/viewer_module.cpp", "include/dgnfilter/rasterhost.h", True),
        ("web/viewer_module.cpp", "dgn/reader.h", True),
        ("web/viewer_module.cpp", "convert/context.h", False),
        ("web/viewer_module.cpp", "toolkit/raster/raster_toolkit.h", False),
        ("web/viewer_module.cpp", "toolkit/vector/render/render.h", False),
        ("desktop/module.cpp", "include/dgnfilter/dgnfilter.h", False),  # a room without a rule
    ]
    wrong = [(s, t, a) for s, t, a in cases if (verdict(s, t) is None) != a]
    for source, target, allowed in wrong:
        print(f"self-test: {source} -> {target} should be {'allowed' if allowed else 'refused'}",
              file=sys.stderr)
    return not wrong


def main(argv):
    unknown = [a for a in argv if a not in ("--list", "--self-test")]
    if unknown:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # a listing piped into head ends quietly
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    if "--self-test" in argv and not self_test():
        return 1
    listing = "--list" in argv
    pairs, between, forbidden = {}, 0, 0
    for source, number, target in edges(root):
        reason = verdict(source, target)
        if reason is not None:
            print(f"{source}:{number}: may not include {target}: {reason}", file=sys.stderr)
            forbidden += 1
        from_room, to_room = room_of(source) or os.path.dirname(source) + "/", room_of(target)
        if from_room == to_room:
            continue
        between += 1
        pairs[(from_room, to_room)] = pairs.get((from_room, to_room), 0) + 1
        if listing:
            print(f"{source}:{number}: {from_room} -> {target}")
    if listing:
        for (from_room, to_room), count in sorted(pairs.items()):
            print(f"{from_room:24} -> {to_room:24} {count}")
    if forbidden:
        print(f"{forbidden} include(s) that the rooms' rules forbid", file=sys.stderr)
        return 1
    print(f"includes checked: {between} between rooms, none forbidden")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
