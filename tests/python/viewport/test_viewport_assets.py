"""`_ViewportScene.assets`: the packet's sections against the scene's own tables, equal bytes on
every call and from many threads, the scene of a layout file against the scene of its component,
and a damaged sidecar."""

import math
import threading

import pytest

import veltrix
from veltrix import Component, Rectangle
from veltrix.extension import _ViewportScene

from assets_packets import read_assets
from viewport_scenes import board, scene_of

pytestmark = pytest.mark.filterwarnings("ignore:Setting default technology")


@pytest.fixture
def design(technology, leaf):
    return board(technology, leaf)


def test_overlay_definitions_follow_the_scene_tables(design):
    scene = scene_of(design)
    assets = read_assets(scene.assets())
    assert assets.generation == 0
    cells = scene.cells()
    assert [c["name"] for c in assets.cells] == [c["name"] for c in cells]
    for ours, theirs in zip(assets.cells, cells):
        for key in ("label_range", "port_range", "connection_range"):
            assert ours[key] == tuple(theirs[key]), key
        assert ours["geometry_slot"] == theirs["geometry_slot"]
    # Each text once, in order of first use: cell names, label texts, port names, endpoint names.
    assert assets.strings == ["top", "leaf", "in", "g"]
    (label,) = assets.labels
    (theirs,) = scene.labels()
    assert (label["cell"], label["layer"], label["text"], label["rotation"], label["scaling"]) == (
        theirs["cell"], theirs["layer"], "leaf", theirs["rotation"], theirs["scaling"])
    assert label["origin"] == pytest.approx(theirs["origin"])
    assert [p["name"] for p in assets.ports] == [p["name"] for p in scene.ports()]
    for port, theirs in zip(assets.ports, scene.ports()):
        assert port["center"] == pytest.approx(theirs["center"])
        assert port["input_vector"] == pytest.approx(theirs["input_vector"])
        assert port["flags"] == (theirs["electrical"] | theirs["extended"] << 1 | theirs["inverted"] << 2)
    # The connection naming a port leaf lacks is left out, its definition counted all the same.
    assert [c["definition_id"] for c in assets.connections] == [c["definition_id"] for c in scene.connections()] == [0, 2]
    for link, theirs in zip(assets.connections, scene.connections()):
        assert link["endpoint_names"] == tuple(theirs["endpoint_names"])
        assert link["coincident"] == (tuple(theirs["centers"][0]) == tuple(theirs["centers"][1]))


def test_resident_assets_carry_every_resident_triangle_and_edge(design):
    scene = scene_of(design)
    assets = read_assets(scene.assets())
    cells, geometry, layers = scene.cells(), scene.geometry(), scene.layers()
    resident = [c for c in cells if c["geometry_slot"] >= 0]
    assert resident and len(assets.slots) == len(resident)
    for cell, slot in zip(resident, assets.slots):
        assert slot.half == 0.5
        (x0, y0), (x1, y1) = cell["bounds"]
        assert slot.centre == pytest.approx(((x0 + x1) / 2, (y0 + y1) / 2))
        first, count = cell["geometry_range"]
        records = geometry["records"][first:first + count]
        assert len(slot.triangle_positions) == 3 * sum(r["triangle_range"][1] for r in records)
        assert len(slot.edge_positions) == 2 * sum(r["edge_range"][1] for r in records)
        vertices = [tuple(geometry["mesh_vertices"][v]) for r in records
                    for t in range(*_span(r["triangle_range"])) for v in geometry["triangles"][t]]
        for (x, y), (u, v) in zip(slot.triangle_positions, vertices):
            assert (x + slot.centre[0], y + slot.centre[1]) == pytest.approx((u, v), abs=1e-5)
        colour = layers[records[0]["layer"]]["color"]
        assert slot.colour == pytest.approx(tuple(c / 255 for c in colour[:3]))
        # One run per stretch of consecutive geometry on one layer.
        stretches = [r["layer"] for k, r in enumerate(records) if k == 0 or records[k - 1]["layer"] != r["layer"]]
        assert [run[:2] for run in slot.runs] == [tuple(layers[layer]["layer"]) for layer in stretches]


def _span(range_):
    first, count = range_
    return first, first + count


def test_generation_is_echoed_and_nothing_else_changes(design):
    scene = scene_of(design)
    zero, seventh, last = scene.assets(), scene.assets(generation=7), scene.assets(generation=2**64 - 1)
    assert zero == scene.assets()
    assert read_assets(seventh).generation == 7 and read_assets(last).generation == 2**64 - 1
    assert seventh[:16] == zero[:16] and seventh[24:] == zero[24:] and last[24:] == zero[24:]


def test_same_bytes_from_eight_threads_at_once(design):
    scene = scene_of(design)
    alone = scene.assets()
    start = threading.Barrier(8)
    results = [None] * 8

    def worker(k):
        start.wait()
        results[k] = [scene.assets() for _ in range(4)]

    threads = [threading.Thread(target=worker, args=(k,)) for k in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert all(packet == alone for packets in results for packet in packets)


def test_empty_component_gives_the_bare_sections(technology):
    assets = read_assets(scene_of(Component("empty", technology)).assets())
    assert assets.sections[0] == bytes(16)
    assert assets.cells == [dict(name="empty", label_range=(0, 0), port_range=(0, 0), connection_range=(0, 0),
                                 geometry_slot=-1)]


def test_names_beyond_ascii_pass_the_string_check(technology):
    component = Component("caf\u00e9 \U0010ffff", technology)
    component.add((1, 0), Rectangle((0, 0), (1, 1)))
    assert read_assets(scene_of(component).assets()).strings[0] == "caf\u00e9 \U0010ffff"


@pytest.fixture
def layout_file(tmp_path, technology, leaf):
    top = board(technology, leaf, overlays=False)
    path = tmp_path / "top.gds"
    veltrix.write_layout(str(path), top)
    return path, top


@pytest.mark.parametrize("cached", [False, True])
def test_scene_of_the_file_gives_the_packet_of_its_component(layout_file, tmp_path, cached):
    path, top = layout_file
    cache = tmp_path / "cache" if cached else ""
    opened = _ViewportScene.open(path, cache_dir=cache)
    if cached:
        opened = _ViewportScene.open(path, cache_dir=cache)
        assert opened.metadata()["cache_hit"]
    ours, theirs = read_assets(opened.assets()), read_assets(scene_of(top).assets())
    # The packets differ only in the label tags: a label read from a file carries the byte position
    # of its record there.
    assert [label.pop("tag") for label in theirs.labels] == [0]
    assert [label.pop("tag") for label in ours.labels] != [0]
    assert ours.labels == theirs.labels
    assert ours.sections[0] == theirs.sections[0]
    assert ours.sections[2:] == theirs.sections[2:]
    assert (ours.cells, ours.ports, ours.connections, ours.strings) == (
        theirs.cells, theirs.ports, theirs.connections, theirs.strings)


def test_damaged_sidecar_fails_the_assets(layout_file, tmp_path):
    path, _ = layout_file
    cache = tmp_path / "cache"
    sidecar = _ViewportScene.open(path, cache_dir=cache).metadata()["sidecar_path"]
    data = bytearray(open(sidecar, "rb").read())
    entry = 40 + (5 - 1) * 24  # the geometry records, which the resident assets read
    offset = int.from_bytes(data[entry + 8:entry + 16], "little")
    assert int.from_bytes(data[entry + 16:entry + 24], "little") > 0
    data[offset] ^= 0x01
    with open(sidecar, "wb") as f:
        f.write(data)
    scene = _ViewportScene.open(path, cache_dir=cache)
    assert scene.metadata()["cache_hit"]
    for _ in range(2):  # the failure sticks
        with pytest.raises(RuntimeError, match=r"^Viewport scene sidecar validation failed: chunk hash check \(section 5 geometries, chunk from record 0\)\.$"):
            scene.assets()
