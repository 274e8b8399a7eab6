"""What a load makes of layout files as other tools write them: zero reals with an exponent, and
polygons that are, or only look like, sampled circles."""

import math
import struct

import numpy as np
import pytest

import veltrix
from veltrix import Circle, Component, Polygon, Reference
from veltrix.extension import _ViewportScene

kdb = pytest.importorskip("klayout.db")

# Loads without a technology use the default one, made on first use with a warning.
pytestmark = pytest.mark.filterwarnings("ignore:Setting default technology")


def record(kind, data_type, payload=b""):
    return struct.pack(">HBB", 4 + len(payload), kind, data_type) + payload


def text(name):
    return name + (b"\0" if len(name) % 2 else b"")


def placement_library(mag, angle):
    """TOP places A at (1, 0) µm with the given 8-byte MAG and ANGLE reals (1 nm database unit)."""
    box = (record(0x08, 0) + record(0x0D, 2, struct.pack(">h", 1)) + record(0x0E, 2, struct.pack(">h", 0))
           + record(0x10, 3, struct.pack(">10i", 0, 0, 0, 100, 100, 100, 100, 0, 0, 0)) + record(0x11, 0))
    sref = (record(0x0A, 0) + record(0x12, 6, text(b"A")) + record(0x1A, 1, struct.pack(">H", 0))
            + record(0x1B, 5, bytes.fromhex(mag)) + record(0x1C, 5, bytes.fromhex(angle))
            + record(0x10, 3, struct.pack(">2i", 1000, 0)) + record(0x11, 0))
    return (record(0, 2, struct.pack(">h", 600)) + record(1, 2, bytes(24)) + record(2, 6, text(b"LIB"))
            + record(3, 5, bytes.fromhex("3E4189374BC6A7EF3944B82FA09B5A54"))
            + record(5, 2, bytes(24)) + record(6, 6, text(b"A")) + box + record(7, 0)
            + record(5, 2, bytes(24)) + record(6, 6, text(b"TOP")) + sref + record(7, 0) + record(4, 0))


# Zero as other writers put it (exponent 64, or a sign), next to our own eight zero bytes.
@pytest.mark.parametrize("zero", ["4000000000000000", "C000000000000000", "0000000000000000"])
def test_a_zero_real_with_any_exponent_reads_as_zero(tmp_path, zero):
    target = tmp_path / "zero.gds"
    target.write_bytes(placement_library("4120000000000000", zero))
    layout = kdb.Layout()
    layout.read(str(target))
    (theirs,) = list(layout.cell("TOP").each_inst())
    for compact in (False, True):
        (reference,) = veltrix.load_layout(target, compact=compact)["TOP"].references
        assert reference.component.name == "A"
        assert reference.origin.tolist() == pytest.approx([theirs.dcplx_trans.disp.x, theirs.dcplx_trans.disp.y])
        assert (reference.rotation, reference.scaling) == (theirs.dcplx_trans.angle, theirs.dcplx_trans.mag)
        assert (reference.rotation, reference.scaling, reference.x_reflection) == (0, 2, False)


def test_a_zero_magnification_written_so_is_still_refused(tmp_path):
    target = tmp_path / "zero-mag.gds"
    target.write_bytes(placement_library("4000000000000000", "0000000000000000"))
    with pytest.raises(RuntimeError, match="magnification must be positive"):
        veltrix.load_layout(target)


def regular(n, radius, center=(0.0, 0.0), clockwise=False):
    sign = -1 if clockwise else 1
    return [(center[0] + radius * math.cos(sign * 2 * math.pi * k / n),
             center[1] + radius * math.sin(sign * 2 * math.pi * k / n)) for k in range(n)]


# In grid units (1e-5 µm). Polygons that every vertex of lies near some circle, but that do not go around it once: each was
# taken for a disc before (fitted radius and centre in grid units in the comment). They stay
# polygons with their exact vertices.
NOT_CIRCLES = {
    # A 9 nm² sliver read as a 291 nm² disc (r 962 at (2074, 2199), outside the sliver).
    "sliver": [(1800, 1300), (1800, 1400), (2700, 1500), (2600, 1300), (1300, 1500)],
    # Self-crossing spikes whose fitted centre lies outside them (r 2231 at (1877, 72)).
    "fan of slivers": [(1500, 2300), (700, 2000), (3000, 2000), (900, 2000), (0, 1300)],
    # Around its centre, but turning back on the way (r 222 at (1721, 729)).
    "doubled back": [(1900, 900), (1800, 900), (1900, 600), (1500, 700), (1500, 800)],
    # Seven vertices within 78 degrees of a circle of r 2683 at (-569, 2711).
    "part of a circle": [(2200, 2900), (1400, 1200), (200, 0), (300, 100), (1000, 600), (1800, 1100), (1100, 900)],
}

# Sampled circles, as other tools write them (the project's own writer's are the Circle structures
# of `design`). Their radius comes back within a grid step: the mean distance of snapped vertices.
CIRCLES = {
    "64-gon of 1 µm": (regular(64, 1.0), 1.0),
    "32-gon of 1 µm": (regular(32, 1.0), 1.0),
    "64-gon of 1 µm, clockwise": (regular(64, 1.0, (3.0, -2.0), clockwise=True), 1.0),
}


def design():
    top = Component("TOP")
    x = 0.0
    for ring in NOT_CIRCLES.values():
        top.add((2, 0), Polygon([(px * 1e-5 + x, py * 1e-5) for px, py in ring]))
        x += 1.0
    for k, (ring, _) in enumerate(CIRCLES.values()):
        top.add((3, k), Polygon([(px + 10 * k, py + 10) for px, py in ring]))
    for k, radius in enumerate((0.05, 0.3, 1.0, 7.5)):
        top.add((4, k), Circle(radius, (10 * k, 30)))
    # Three by two copies of each, which a compacted load turns into arrays.
    leaf = Component("LEAF")
    for layer, structures in top.structures.items():
        leaf.add(layer, *structures)
    top.add(Reference(leaf, (0, 100), columns=3, rows=2, spacing=(200, 100)))
    return top


def sorted_vertices(polygon):
    return sorted((round(x, 6), round(y, 6)) for x, y in polygon.vertices.tolist())


@pytest.fixture(scope="module", params=["circles.gds", "circles.oas"])
def written(tmp_path_factory, request):
    path = tmp_path_factory.mktemp("circles") / request.param
    veltrix.write_layout(path, design())
    return path


@pytest.mark.parametrize("compact", [False, True], ids=["flat", "compacted"])
def test_only_rings_that_go_around_their_centre_load_as_circles(written, compact):
    top = veltrix.load_layout(written, compact=compact)["TOP"]
    expected = design()
    # Every shape once in the top cell and six times through the placements.
    loaded = top.get_structures((2, 0))
    assert len(loaded) == 7 * len(NOT_CIRCLES)
    assert all(isinstance(s, Polygon) for s in loaded), [type(s).__name__ for s in loaded]
    wanted = sorted(sorted_vertices(p) for p in expected.get_structures((2, 0)))
    assert sorted(sorted_vertices(p) for p in loaded) == wanted
    for k, (_, radius) in enumerate(CIRCLES.values()):
        loaded = top.get_structures((3, k))
        assert len(loaded) == 7 and all(isinstance(s, Circle) for s in loaded), k
        assert all(np.atleast_1d(s.radius).tolist() == pytest.approx([radius] * np.size(s.radius), abs=1e-3)
                   for s in loaded)
    for k, radius in enumerate((0.05, 0.3, 1.0, 7.5)):
        loaded = top.get_structures((4, k))
        assert len(loaded) == 7 and all(isinstance(s, Circle) for s in loaded), radius
        assert all(np.atleast_1d(s.radius).tolist() == pytest.approx([radius] * np.size(s.radius), abs=1e-3)
                   for s in loaded)


def test_the_viewport_scene_keeps_the_same_rings_as_polygons(written, tmp_path):
    scene = _ViewportScene.open(written, cache_dir=tmp_path / "cache")
    top = design()
    layers = {layer["id"]: layer["layer"] for layer in scene.layers()}
    kinds = {}
    for record in scene.geometry()["records"]:
        kinds.setdefault(tuple(layers[record["layer"]]), set()).add(record["source_type"])
    assert kinds.pop((2, 0)) == {"polygon"}
    assert all(kind == {"circle"} for kind in kinds.values()), kinds
    assert set(kinds) == {(3, k) for k in range(len(CIRCLES))} | {(4, k) for k in range(4)}
    assert len(top.get_structures((2, 0))) == 7 * len(NOT_CIRCLES)
