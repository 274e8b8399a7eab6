"""`_ViewportScene.raster`: the packet it returns, the pixels it draws, what hiding removes, its
argument checks, and that it answers the same bytes however many threads ask at once."""

import math
import threading

import pytest

import veltrix
from veltrix import Component, Rectangle, Reference
from veltrix.extension import _ViewportScene

from raster_packets import STATUS_EMPTY, STATUS_IMAGE, raster_of, read_raster

pytestmark = pytest.mark.filterwarnings("ignore:Setting default technology")

WINDOW = (0.0, 0.0, 20.0, 20.0)
SIZE = (20, 20)  # one world unit per pixel


def pixel_range(low, high, scale=1.0, origin=0.0):
    """The grid pixels (one-pixel border first) whose squares lie in the world interval [low, high)."""
    return range(math.floor((low - origin) / scale) + 1, math.ceil((high - origin) / scale) + 1)


def box_pixels(columns, rows):
    return {(c, r) for c in columns for r in rows}


def nearest(value):
    return math.floor(value + 0.5)


@pytest.fixture
def block(technology):
    component = Component("block", technology)
    component.add((1, 0), Rectangle((4, 6), (14, 12)))
    return component


def test_packet_frame_and_descriptor_describe_the_request(block):
    packet = raster_of(_ViewportScene.from_component(block), WINDOW, SIZE, generation=2**64 - 1, mode="hatched")
    raster = read_raster(packet)
    assert raster.generation == 2**64 - 1 and raster.status == STATUS_IMAGE
    assert (raster.width, raster.height, raster.content_width, raster.content_height) == (22, 22, 20, 20)
    assert raster.grid_box == (-1.0, -1.0, 21.0, 21.0) and raster.display_mode == 2 and raster.work_units > 0


def test_filled_rectangle_covers_exactly_its_pixels(block):
    """At the smallest stroke the outline reaches one pixel past each side but not round the corners;
    pixels clear of the outline hold the layer's solid fill, premultiplied."""
    scene = _ViewportScene.from_component(block)
    filled = read_raster(raster_of(scene, WINDOW, SIZE, dpr=0.5, mode="filled"))
    columns, rows = pixel_range(4, 14), pixel_range(6, 12)
    assert (columns, rows) == (range(5, 15), range(7, 13))
    grown = (box_pixels(range(columns.start - 1, columns.stop + 1), rows)
             | box_pixels(columns, range(rows.start - 1, rows.stop + 1)))
    assert filled.covered() == grown

    red, green, blue, alpha = scene.layers()[0]["color"]
    solid = min(max(nearest(255 * (alpha / 255) ** 0.3), 0), 255)
    expected = tuple((channel * solid + 127) // 255 for channel in (red, green, blue)) + (solid,)
    interior = box_pixels(range(columns.start + 1, columns.stop - 1), range(rows.start + 1, rows.stop - 1))
    assert {filled.rgba(c, r) for c, r in interior} == {expected}

    outline = read_raster(raster_of(scene, WINDOW, SIZE, dpr=0.5, mode="outline"))
    assert outline.covered() == grown - interior


def test_sub_window_shows_the_same_pixels_as_the_whole_viewport(block):
    """A content rectangle inside a larger viewport draws what the whole viewport draws there."""
    scene = _ViewportScene.from_component(block)
    whole = read_raster(raster_of(scene, WINDOW, SIZE))
    part = read_raster(scene.raster(*WINDOW, generation=0, content_width=6, content_height=5, viewport_width=20,
                                    viewport_height=20, viewport_pixel_x=9, viewport_pixel_y=10, effective_dpr=1.0,
                                    display_mode="filled", max_depth=0, hidden_layers=None))
    assert part.grid_box == (8.0, 9.0, 16.0, 16.0)
    for c in range(part.width):
        for r in range(part.height):
            assert part.rgba(c, r) == whole.rgba(c + 9, r + 10), (c, r)


@pytest.fixture
def pads(technology):
    """A rectangle of the top cell on layer (1, 0), and a pad cell on layer (2, 0) placed twice."""
    pad = Component("pad", technology)
    pad.add((2, 0), Rectangle((0, 0), (2, 2)))
    top = Component("top", technology)
    top.add((1, 0), Rectangle((1, 1), (3, 3)))
    top.add(Reference(pad, (6, 1)), Reference(pad, (12, 1)))
    return top, pad


PADS_WINDOW, PADS_SIZE = (0.0, 0.0, 16.0, 4.0), (32, 8)


def pixels_of(scene, **hiding):
    return read_raster(raster_of(scene, PADS_WINDOW, PADS_SIZE, **hiding)).pixels


@pytest.mark.parametrize(
    "hiding, shown",
    [
        ({"hidden_layers": [(2, 0)]}, ()),
        ({"hidden_layers": [(2, 0), (2, 0), (7, 7)]}, ()),
        ({"hidden_cells": [1]}, ()),
        ({"hidden_references": [[0]]}, ((12, 1),)),
        ({"hidden_references": [[1]]}, ((6, 1),)),
        ({"hidden_references": [[1], [0], [1]]}, ()),
        ({"max_depth": 1}, ()),
        ({"hidden_cells": [], "hidden_references": [], "hidden_layers": []}, ((6, 1), (12, 1))),
    ],
)
def test_hidden_content_never_appears(pads, technology, hiding, shown):
    """Hiding draws exactly what a scene without the hidden parts draws."""
    top, pad = pads
    alone = Component("top", technology)
    alone.add((1, 0), Rectangle((1, 1), (3, 3)))
    alone.add(*(Reference(pad, origin) for origin in shown))
    # The pad cell keeps its layer in the scene, and with it the layer order that compositing follows.
    alone.add((2, 0), Rectangle((100, 100), (101, 101)))
    scene = _ViewportScene.from_component(top)
    assert pixels_of(scene, **hiding) == pixels_of(_ViewportScene.from_component(alone))
    assert (pixels_of(scene, **hiding) == pixels_of(scene)) == (len(shown) == 2)


def test_hidden_top_cell_gives_an_empty_descriptor(pads):
    scene = _ViewportScene.from_component(pads[0])
    raster = read_raster(raster_of(scene, PADS_WINDOW, PADS_SIZE, hidden_cells=[0]))
    assert raster.status == STATUS_EMPTY and not raster.pixels


def test_nothing_in_the_window_gives_an_empty_descriptor_and_one_pixel_a_three_by_three_image(block):
    scene = _ViewportScene.from_component(block)
    empty = raster_of(scene, (100.0, 100.0, 120.0, 120.0), SIZE)
    assert len(empty) == 56 + 80 and read_raster(empty).status == STATUS_EMPTY
    tiny = raster_of(scene, (5.0, 7.0, 6.0, 8.0), (1, 1))
    assert len(tiny) == 56 + 116 and read_raster(tiny).status == STATUS_IMAGE


def test_same_call_gives_the_same_bytes_from_eight_threads_at_once(pads):
    """The lock is released while the packet is written, so the threads really draw together."""
    scene = _ViewportScene.from_component(pads[0])
    call = dict(window=PADS_WINDOW, size=(512, 128), dpr=2.0, mode="hatched", hidden_references=[[1]])
    alone = raster_of(scene, **call)
    assert raster_of(scene, **call) == alone
    start = threading.Barrier(8)
    results = [None] * 8

    def worker(k):
        start.wait()
        results[k] = [raster_of(scene, **call) for _ in range(4)]

    threads = [threading.Thread(target=worker, args=(k,)) for k in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert all(packet == alone for packets in results for packet in packets)


@pytest.fixture
def layout_file(tmp_path, pads):
    path = tmp_path / "pads.gds"
    veltrix.write_layout(str(path), pads[0])
    return path


@pytest.mark.parametrize("cached", [False, True])
@pytest.mark.parametrize("mode", ["outline", "filled", "hatched"])
def test_scene_of_the_file_draws_what_the_component_draws(layout_file, tmp_path, pads, cached, mode):
    opened = _ViewportScene.open(layout_file, cache_dir=tmp_path / "cache" if cached else "")
    if cached:
        # Once published, then read back from the sidecar.
        opened = _ViewportScene.open(layout_file, cache_dir=tmp_path / "cache")
        assert opened.metadata()["cache_hit"]
    built = _ViewportScene.from_component(pads[0])
    for hiding in ({}, {"hidden_references": [[0]]}, {"hidden_layers": [(1, 0)]}):
        ours = read_raster(raster_of(opened, PADS_WINDOW, PADS_SIZE, mode=mode, **hiding))
        theirs = read_raster(raster_of(built, PADS_WINDOW, PADS_SIZE, mode=mode, **hiding))
        assert ours.status == STATUS_IMAGE and ours.pixels == theirs.pixels, hiding


def test_damaged_sidecar_fails_the_raster(layout_file, tmp_path):
    cache = tmp_path / "cache"
    sidecar = _ViewportScene.open(layout_file, cache_dir=cache).metadata()["sidecar_path"]
    data = bytearray(open(sidecar, "rb").read())
    entry = 40 + (9 - 1) * 24  # the coordinates section
    offset = int.from_bytes(data[entry + 8:entry + 16], "little")
    # Rectangles alone store no coordinates (nor anything up to the spatial index), so the byte
    # where the coordinates would start is the spatial index's first.
    assert int.from_bytes(data[entry + 16:entry + 24], "little") == 0
    data[offset] ^= 0x01
    with open(sidecar, "wb") as f:
        f.write(data)
    scene = _ViewportScene.open(layout_file, cache_dir=cache)
    assert scene.metadata()["cache_hit"]
    for _ in range(2):  # the failure sticks
        with pytest.raises(RuntimeError, match=r"^Viewport scene sidecar validation failed: chunk hash check \(section 15 spatial index buckets, chunk from record 0\)\.$"):
            raster_of(scene, PADS_WINDOW, PADS_SIZE)


RASTER = dict(viewport_world_x0=0.0, viewport_world_y0=0.0, viewport_world_x1=10.0, viewport_world_y1=10.0,
              generation=0, content_width=512, content_height=512, viewport_width=512, viewport_height=512,
              viewport_pixel_x=0, viewport_pixel_y=0, effective_dpr=1.0, display_mode="filled", max_depth=0,
              hidden_layers=None)


def raster_with(**changes):
    return dict(RASTER, **changes)


@pytest.mark.parametrize(
    "args, kwargs",
    [
        ((), RASTER),
        ((0.0, 0.0, 10.0, 10.0), {k: v for k, v in RASTER.items() if "world" not in k}),
        ((), raster_with(content_width=1, viewport_width=16384, viewport_pixel_x=16383)),
        ((), raster_with(hidden_layers=[(0, 0)] * 1024, max_depth=2147483647)),
        ((), raster_with(effective_dpr=2.0)),
    ],
)
def test_requests_at_the_limits_are_answered(block, args, kwargs):
    raster = read_raster(_ViewportScene.from_component(block).raster(*args, **kwargs))
    assert raster.status in (STATUS_IMAGE, STATUS_EMPTY)


def test_corners_in_either_order_are_one_window_as_for_a_query(block):
    scene = _ViewportScene.from_component(block)
    x0, y0, x1, y1 = WINDOW
    ordered = raster_of(scene, WINDOW, SIZE)
    assert read_raster(ordered).status == STATUS_IMAGE
    for corners in ((x1, y0, x0, y1), (x0, y1, x1, y0), (x1, y1, x0, y0)):
        assert raster_of(scene, corners, SIZE) == ordered, corners
        assert scene.query(*corners) == scene.query(*WINDOW), corners


DPR = r"^Viewport raster DPR must be finite and in \(0, 2\]\.$"
BOUNDS = r"^Viewport raster bounds must be finite and ordered\.$"
ONE_COLUMN = dict(content_width=1, viewport_width=1, effective_dpr=2.0)


@pytest.mark.parametrize(
    "changes, error, message",
    [
        # Non-finite values, sizes, depth and mode are the binding's: ValueError.
        ({"effective_dpr": math.nan}, ValueError, r"^Viewport raster bounds and DPR must be finite\.$"),
        ({"viewport_world_y0": -math.inf}, ValueError, r"^Viewport raster bounds and DPR must be finite\.$"),
        ({"content_height": 513}, ValueError, r"^Viewport raster dimensions are outside the supported range\.$"),
        ({"max_depth": 2**31}, ValueError, r"^Viewport raster depth exceeds the supported range\.$"),
        ({"display_mode": "solid"}, ValueError, r"^Viewport raster display mode must be outline, filled, or hatched\.$"),
        # Ordering of the bounds and the range of the DPR are the packet writer's: RuntimeError.
        ({"effective_dpr": 0.0}, RuntimeError, DPR),
        ({"effective_dpr": -1.0}, RuntimeError, DPR),
        ({"effective_dpr": 2.0000001}, RuntimeError, DPR),
        ({"viewport_world_x1": 0.0}, RuntimeError, BOUNDS),
        ({"viewport_world_y0": 5.0, "viewport_world_y1": 5.0}, RuntimeError, BOUNDS),
        # Finite bounds whose grid, or the stroke margin around it, passes the largest double.
        ({"viewport_world_x1": 1.5e308, **ONE_COLUMN}, RuntimeError,
         r"^Viewport raster transform exceeds the finite range\.$"),
        ({"viewport_world_x1": 8e307, **ONE_COLUMN}, RuntimeError,
         r"^Viewport raster stroke transform exceeds the finite range\.$"),
        # Filters the scene cannot resolve.
        ({"hidden_cells": [5]}, RuntimeError, r"^Viewport visibility contains an invalid cell ID\.$"),
        ({"hidden_references": [[]]}, RuntimeError, r"^Viewport visibility contains an empty reference path\.$"),
        ({"hidden_references": [[3]]}, RuntimeError, r"^Viewport visibility contains an invalid reference path\.$"),
    ],
)
def test_bad_requests_raise(block, changes, error, message):
    with pytest.raises(error, match=message):
        _ViewportScene.from_component(block).raster(**raster_with(**changes))
