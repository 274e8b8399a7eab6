"""`_ViewportScene.query`: the packet it returns, the scene of a layout file against the scene of its
component, equal bytes from many threads, and a damaged sidecar."""

import threading

import pytest

import veltrix
from veltrix.extension import _ViewportScene

from query_packets import FLAG_OVERLAY_BUDGET, FLAG_PROXY_BOXES, read_query
from viewport_scenes import board, scene_of

pytestmark = pytest.mark.filterwarnings("ignore:Setting default technology")

VIEW = dict(viewport_width=800.0, viewport_height=600.0)


@pytest.fixture
def design(technology, leaf):
    return board(technology, leaf, overlays=False)


def slot_of(scene, name):
    return next(cell["geometry_slot"] for cell in scene.cells() if cell["name"] == name)


def anchors(query, slot):
    """World positions of the anchors of the resident instances of `slot`."""
    ox, oy = query.origin
    slots = [s for s, count in query.slots for _ in range(count)]
    return sorted((round(x + ox, 3), round(y + oy, 3)) for s, (*_, x, y) in zip(slots, query.instances) if s == slot)


def test_resident_instances_are_the_occurrences_in_the_window(design):
    scene = scene_of(design)
    query = read_query(scene.query(-5, -5, 40, 40, generation=9, **VIEW))
    assert query.generation == 9 and query.origin == (-5.0, -5.0)
    assert query.flags & FLAG_PROXY_BOXES == (FLAG_PROXY_BOXES if query.proxies else 0)
    leaf = slot_of(scene, "leaf")
    assert leaf >= 0
    # The leaf's anchor is the centre of its 2 x 1 rectangle; the rotated leaf's lies at (-0.5, 21).
    grid = [(10 + 5 * c + 1, 4 * r + 0.5) for c in range(2) for r in range(3)]
    assert anchors(query, leaf) == sorted(grid + [(-0.5, 21.0)])

    # A window around the lattice's second column only.
    narrow = read_query(scene.query(14.5, -1, 17.5, 10, **VIEW))
    assert anchors(narrow, leaf) == [(16.0, 0.5), (16.0, 4.5), (16.0, 8.5)]


def test_corner_order_and_generation(design):
    scene = scene_of(design)
    packet = scene.query(-5, -5, 40, 40, **VIEW)
    assert scene.query(40, 40, -5, -5, **VIEW) == packet
    other = scene.query(-5, -5, 40, 40, generation=2**64 - 1, **VIEW)
    assert read_query(other).generation == 2**64 - 1
    assert other[:16] == packet[:16] and other[24:] == packet[24:]


def test_hidden_cells_and_layers_keep_the_leaf_out(design):
    scene = scene_of(design)
    leaf_id = [cell["name"] for cell in scene.cells()].index("leaf")
    leaf = slot_of(scene, "leaf")
    for hiding in (dict(hidden_cells=[leaf_id]), dict(hidden_layers=[(1, 0), (2, 0)])):
        query = read_query(scene.query(-5, -5, 40, 40, **VIEW, **hiding))
        assert all(slot != leaf for slot, _ in query.slots)
        assert all(proxy[0] != leaf_id for proxy in query.proxies)


def test_the_instance_budget_bounds_the_resident_instances(design):
    scene = scene_of(design)
    for budget in (0, 1, 5, 13, 200000):
        query = read_query(scene.query(-5, -5, 40, 40, max_instances=budget, **VIEW))
        assert len(query.instances) <= budget
    budgeted = read_query(scene.query(-5, -5, 40, 40, max_instances=2, **VIEW))
    assert budgeted.flags & FLAG_OVERLAY_BUDGET


def test_budget_past_the_packet_limit(design):
    scene = scene_of(design)
    read_query(scene.query(0, 0, 1, 1, max_instances=2**32 - 1))
    with pytest.raises(RuntimeError, match=r"^Viewport query instance budget exceeds the packet limit\.$"):
        scene.query(0, 0, 1, 1, max_instances=2**32)


def test_same_bytes_from_eight_threads_at_once(design):
    scene = scene_of(design)
    alone = scene.query(-5, -5, 40, 40, **VIEW)
    start = threading.Barrier(8)
    results = [None] * 8

    def worker(k):
        start.wait()
        results[k] = [scene.query(-5, -5, 40, 40, **VIEW) for _ in range(4)]

    threads = [threading.Thread(target=worker, args=(k,)) for k in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert all(packet == alone for packets in results for packet in packets)


@pytest.fixture
def layout_file(tmp_path, design):
    path = tmp_path / "top.gds"
    veltrix.write_layout(str(path), design)
    return path, design


@pytest.mark.parametrize("cached", [False, True])
def test_scene_of_the_file_answers_like_the_scene_of_its_component(layout_file, tmp_path, cached):
    path, top = layout_file
    cache = tmp_path / "cache" if cached else ""
    opened = _ViewportScene.open(path, cache_dir=cache)
    if cached:
        opened = _ViewportScene.open(path, cache_dir=cache)
        assert opened.metadata()["cache_hit"]
    built = scene_of(top)
    for window, options in [((-5, -5, 40, 40), VIEW), ((14.5, -1, 17.5, 10), {}),
                            ((-5, -5, 40, 40), dict(min_cell_pixels=50.0, **VIEW))]:
        assert opened.query(*window, **options) == built.query(*window, **options)


def test_damaged_sidecar_fails_the_query(layout_file, tmp_path):
    path, _ = layout_file
    cache = tmp_path / "cache"
    sidecar = _ViewportScene.open(path, cache_dir=cache).metadata()["sidecar_path"]
    data = bytearray(open(sidecar, "rb").read())
    entry = 40 + (6 - 1) * 24  # the placement records, which the walk reads
    offset = int.from_bytes(data[entry + 8:entry + 16], "little")
    assert int.from_bytes(data[entry + 16:entry + 24], "little") > 0
    data[offset] ^= 0x01
    with open(sidecar, "wb") as f:
        f.write(data)
    scene = _ViewportScene.open(path, cache_dir=cache)
    assert scene.metadata()["cache_hit"]
    for _ in range(2):  # the failure sticks
        with pytest.raises(RuntimeError, match=r"^Viewport scene sidecar validation failed: chunk hash check \(section 6 placements, chunk from record 0\)\.$"):
            scene.query(-5, -5, 40, 40, **VIEW)
