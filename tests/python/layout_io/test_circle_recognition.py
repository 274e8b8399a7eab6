"""Which polygons of a layout file load as circles: only those that the circle, written back as this
package writes circles, gives again vertex for vertex (each coordinate within a grid step). Every
other polygon keeps its exact vertices, in flat and compacted loads and in the viewport scene."""

import math
import struct

import numpy as np
import pytest

import veltrix
from veltrix import Circle, Component, Polygon
from veltrix.extension import _ViewportScene

# Loads without a technology use the default one, made on first use with a warning.
pytestmark = pytest.mark.filterwarnings("ignore:Setting default technology")

GRID = 1e-3  # µm: the default grid of 1 nm, also the database unit of every file here


def nm(points):
    return [(x * GRID, y * GRID) for x, y in points]


def grid_units(points):
    """Vertices given in the package's grid units of 1e-5 µm."""
    return [(x * 1e-5, y * 1e-5) for x, y in points]


def sampled(n, radius, phase=0.0, clockwise=False):
    """Another tool's n-gon about the origin: vertices from `phase` (a fraction of one step)."""
    sign = -1 if clockwise else 1
    return [(radius * math.cos(sign * 2 * math.pi * (k + phase) / n),
             radius * math.sin(sign * 2 * math.pi * (k + phase) / n)) for k in range(n)]


# name, the shape about the origin, and what it loads as. Polygons that load as polygons were
# taken for larger discs before (some the earlier way, some until now).
CASES = [
    # A 10 nm² polygon that became a 26 nm² disc 3 nm below its lowest edge.
    ("10 nm2 sliver", Polygon(nm([(462, 499), (462, 500), (465, 501), (470, 500), (466, 499)])), "polygon"),
    ("flat hexagon", Polygon(nm([(0, 0), (4, -1), (8, 0), (8, 1), (4, 2), (0, 1)])), "polygon"),
    # As small, but each vertex within a grid step of what the circle writes: writing it back moves
    # no coordinate by more than that.
    ("hexagon of 4 nm", Polygon(nm([(0, 0), (2, -1), (4, 0), (4, 2), (2, 3), (0, 2)])), "circle"),
    # Rings whose vertices lie near a circle without going around it once.
    ("sliver, centre outside it",
     Polygon(grid_units([(1800, 1300), (1800, 1400), (2700, 1500), (2600, 1300), (1300, 1500)])), "polygon"),
    ("fan of slivers", Polygon(grid_units([(1500, 2300), (700, 2000), (3000, 2000), (900, 2000), (0, 1300)])),
     "polygon"),
    ("doubled back", Polygon(grid_units([(1900, 900), (1800, 900), (1900, 600), (1500, 700), (1500, 800)])),
     "polygon"),
    ("part of a circle", Polygon(grid_units([(2200, 2900), (1400, 1200), (200, 0), (300, 100), (1000, 600),
                                             (1800, 1100), (1100, 900)])), "polygon"),
    # Another tool's 64-gons: off this package's sampling they stay polygons, on it they are circles.
    ("another tool's 64-gon, half a step on", Polygon(sampled(64, 2.0, phase=0.5)), "polygon"),
    ("another tool's 64-gon, a fifth of a step on", Polygon(sampled(64, 2.0, phase=0.2)), "polygon"),
    ("another tool's 128-gon, a quarter of a step on", Polygon(sampled(128, 10.0, phase=0.25)), "polygon"),
    ("another tool's 64-gon of 1 um", Polygon(sampled(64, 1.0)), "circle"),
    ("another tool's 32-gon of 1 um", Polygon(sampled(32, 1.0)), "circle"),
    ("another tool's 64-gon of 1 um, clockwise", Polygon(sampled(64, 1.0, clockwise=True)), "circle"),
    # An octagon of 10 nm that the sampling gives exactly: writing it as a circle changes nothing.
    ("octagon of 10 nm on the sampling",
     Polygon(nm([(10, 0), (7, 7), (0, 10), (-7, 7), (-10, 0), (-7, -7), (0, -10), (7, -7)])), "circle"),
    # This package's own circles, with their default sampling and with more points.
    *[(f"Circle of {r} um", Circle(r), "circle") for r in (0.05, 0.3, 1.0, 7.5, 50.0)],
    *[(f"{n}-gon of {r} um", Circle(r, min_evals=n), "circle")
      for n, r in ((32, 1.0), (64, 1.0), (64, 4.0), (128, 1.0), (128, 16.0), (256, 1.0), (256, 50.0))],
    # Arcs of this package's own circles are no circles.
    ("quarter sector of 10 um", Circle(10.0, sector=(0, 90)), "polygon"),
    ("arc 2 nm wide", Circle(10.0, inner_radius=9.998, sector=(0, 300)), "polygon"),
    ("arc 2 nm wide, 359 degrees", Circle(5.0, inner_radius=4.998, sector=(0, 359)), "polygon"),
]

SPACING = 150.0  # µm between the cases, and between the copies of one
COPIES = [(i * SPACING, j * SPACING) for i in range(3) for j in range(2)]


def layer(k):
    return (10 + k, 0)


def outline(shape):
    """The vertices a shape is written with, as a list of points in µm."""
    polygon = shape if isinstance(shape, Polygon) else shape.to_polygon()
    assert len(polygon.holes) == 0
    return polygon.vertices.tolist()


def design():
    """Each case on its own layer, six copies on a lattice that a compacted load makes an array."""
    top = Component("TOP")
    for k, (_, shape, _) in enumerate(CASES):
        for dx, dy in COPIES:
            top.add(layer(k), shape.copy().translate((dx, k * 3 * SPACING + dy)))
    return top


def written_rings(top):
    return {layer(k): [outline(s) for s in top.get_structures(layer(k))] for k in range(len(CASES))}


def record(kind, data_type, payload=b""):
    return struct.pack(">HBB", 4 + len(payload), kind, data_type) + payload


def raw_gdsii(rings):
    """BOUNDARY elements of the given rings as other tools write them (1 nm database unit)."""
    def text(name):
        return name + (b"\0" if len(name) % 2 else b"")

    body = b""
    for (number, datatype), outlines in rings.items():
        for ring in outlines:
            xy = [round(c / GRID) for p in ring + ring[:1] for c in p]
            body += (record(0x08, 0) + record(0x0D, 2, struct.pack(">h", number))
                     + record(0x0E, 2, struct.pack(">h", datatype))
                     + record(0x10, 3, struct.pack(">%di" % len(xy), *xy)) + record(0x11, 0))
    return (record(0, 2, struct.pack(">h", 600)) + record(1, 2, bytes(24)) + record(2, 6, text(b"LIB"))
            + record(3, 5, bytes.fromhex("3E4189374BC6A7EF3944B82FA09B5A54")) + record(5, 2, bytes(24))
            + record(6, 6, text(b"TOP")) + body + record(7, 0) + record(4, 0))


@pytest.fixture(scope="module")
def expected():
    return written_rings(design())


@pytest.fixture(scope="module", params=["ours.gds", "ours.oas", "raw.gds"])
def written(tmp_path_factory, request, expected):
    path = tmp_path_factory.mktemp("circles") / request.param
    if request.param == "raw.gds":
        path.write_bytes(raw_gdsii(expected))
    else:
        veltrix.write_layout(path, design())
    return path


def matches_within_a_grid_step(ring, loaded):
    """Every written vertex has a loaded one within a grid step in each coordinate, and as many."""
    ring = np.array(ring)
    loaded = np.array(loaded)
    if ring.shape != loaded.shape:
        return False
    distance = np.abs(ring[:, None, :] - loaded[None, :, :]).max(axis=2)
    return bool((distance.min(axis=1) <= GRID * (1 + 1e-9)).all())


def sorted_vertices(ring):
    return sorted((round(x, 6), round(y, 6)) for x, y in ring)


@pytest.mark.parametrize("compact", [False, True], ids=["flat", "compacted"])
def test_only_polygons_that_writing_gives_back_load_as_circles(written, expected, compact):
    top = veltrix.load_layout(written, compact=compact)["TOP"]
    wrong = []
    for k, (name, shape, kind) in enumerate(CASES):
        loaded = top.get_structures(layer(k))
        rings = expected[layer(k)]
        assert len(loaded) == len(COPIES), name
        wanted = Circle if kind == "circle" else Polygon
        if not all(isinstance(s, wanted) for s in loaded):
            wrong.append((name, sorted({type(s).__name__ for s in loaded})))
            continue
        if kind == "polygon":
            # Exactly the file's vertices.
            assert sorted(sorted_vertices(s.vertices.tolist()) for s in loaded) == \
                sorted(sorted_vertices(r) for r in rings), name
        elif isinstance(shape, Circle) and written.suffix == ".oas":
            # The OASIS writer wrote a CIRCLE record: the circle itself comes back.
            assert all(np.atleast_1d(s.radius).tolist() == pytest.approx(np.atleast_1d(shape.radius).tolist())
                       for s in loaded), name
        else:
            # Written back, the circle gives the file's vertices again.
            for s in loaded:
                assert any(matches_within_a_grid_step(r, outline(s)) for r in rings), name
    assert wrong == []


def test_the_viewport_scene_takes_the_same_polygons_for_circles(written, tmp_path):
    scene = _ViewportScene.open(written, cache_dir=tmp_path / "cache")
    layers = {entry["id"]: tuple(entry["layer"]) for entry in scene.layers()}
    kinds = {}
    for entry in scene.geometry()["records"]:
        kinds.setdefault(layers[entry["layer"]], []).append(entry["source_type"])
    found = {name: sorted(set(kinds.get(layer(k), []))) for k, (name, _, _) in enumerate(CASES)}
    assert found == {name: [kind] for name, _, kind in CASES}
    assert all(len(kinds[layer(k)]) == len(COPIES) for k in range(len(CASES)))


def klayout_rings(path, kdb):
    """Each layer's polygons as KLayout reads the file, in µm."""
    layout = kdb.Layout()
    layout.read(str(path))
    rings = {}
    for index in layout.layer_indexes():
        info = layout.get_info(index)
        shapes = layout.top_cell().begin_shapes_rec(index)
        while not shapes.at_end():
            polygon = shapes.shape().polygon.transformed(shapes.trans())
            rings.setdefault((info.layer, info.datatype), []).append(
                [(p.x * layout.dbu, p.y * layout.dbu) for p in polygon.each_point_hull()])
            shapes.next()
    return rings


@pytest.mark.parametrize("compact", [False, True], ids=["flat", "compacted"])
def test_written_back_as_gdsii_klayout_reads_the_same_shapes(written, tmp_path, compact):
    kdb = pytest.importorskip("klayout.db")
    if written.suffix != ".gds":
        pytest.skip("the OASIS writer keeps circles as CIRCLE records")
    back = tmp_path / "back.gds"
    veltrix.write_layout(back, veltrix.load_layout(written, compact=compact)["TOP"])
    original = klayout_rings(written, kdb)
    again = klayout_rings(back, kdb)
    for k, (name, _, kind) in enumerate(CASES):
        theirs = original[layer(k)]
        ours = again[layer(k)]
        assert len(ours) == len(theirs) == len(COPIES), name
        if kind == "polygon":
            assert sorted(sorted_vertices(r) for r in ours) == sorted(sorted_vertices(r) for r in theirs), name
        else:
            assert all(any(matches_within_a_grid_step(r, s) for s in ours) for r in theirs), name
