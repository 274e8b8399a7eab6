"""`_ViewportScene.pick`: the hit as a dict, None for a miss, filters, errors and threads."""

from concurrent.futures import ThreadPoolExecutor

import pytest

import veltrix
from veltrix import Component, Rectangle, Reference
from veltrix.extension import _ViewportScene
from viewport_scenes import damage_bulk_chunk, fan, scene_of


@pytest.fixture
def row(technology, leaf):
    """Three 2 x 1 leaves at x = 0, 3 and 6."""
    return scene_of(fan(technology, leaf, 3, "row"))


def cell_id(scene, name):
    return next(cell["id"] for cell in scene.cells() if cell["name"] == name)


def test_a_hit_names_its_occurrence(row):
    hit = row.pick(4.0, 0.5)
    layer = row.layers()[hit["layer_id"]]
    assert hit == {
        "cell_id": cell_id(row, "leaf"),
        "cell_name": "leaf",
        "geometry_id": 0,
        "layer_id": layer["id"],
        "layer": (1, 0),
        "layer_name": layer["name"],
        "depth": 1,
        "aabb": pytest.approx([3.0, 0.0, 5.0, 1.0]),
        "placement_path": [1],
        "repetition_path": [0],
    }
    assert type(hit["aabb"]) is list


@pytest.mark.parametrize(
    "x, y, options",
    [
        (100.0, 100.0, {}),
        (2.5, 0.5, {}),
        (4.0, 0.5, {"max_depth": 1}),
        (4.0, 0.5, {"hidden_layers": [(1, 0)]}),
        (4.0, 0.5, {"hidden_references": [[1]]}),
    ],
)
def test_misses_give_none(row, x, y, options):
    assert row.pick(x, y, **options) is None


def test_hidden_cells_and_paths_leave_other_occurrences(row):
    assert row.pick(7.0, 0.5, hidden_references=[[1]])["placement_path"] == [2]
    assert row.pick(7.0, 0.5, hidden_cells=[cell_id(row, "leaf")]) is None
    # Hidden layers have no count limit here, unlike a raster's.
    assert row.pick(1.0, 0.5, max_depth=3, hidden_layers=iter([(9, 9)] * 1025))["placement_path"] == [0]


@pytest.mark.parametrize(
    "options, message",
    [
        ({"hidden_cells": [99]}, "Viewport visibility contains an invalid cell ID."),
        ({"hidden_references": [[0, 0]]}, "Viewport visibility contains an invalid reference path."),
    ],
)
def test_filters_that_do_not_fit_the_scene_raise(row, options, message):
    with pytest.raises(RuntimeError, match=f"^{message}$"):
        row.pick(1.0, 0.5, **options)


def test_threads_get_the_answers_of_one_thread(row):
    points = [(0.25 * i, 0.25 * j) for i in range(-2, 38) for j in range(-2, 6)]
    expected = [row.pick(x, y) for x, y in points]
    assert any(expected) and not all(expected)
    with ThreadPoolExecutor(max_workers=8) as pool:
        rounds = list(pool.map(lambda _: [row.pick(x, y) for x, y in points], range(16)))
    assert all(answers == expected for answers in rounds)


@pytest.fixture
def layout_file(tmp_path, technology, leaf):
    top = Component("top", technology)
    top.add(Reference(leaf, (10, 0)), Reference(leaf, (0, 20), columns=3, rows=2, spacing=(5, 7)))
    top.add((2, 0), Rectangle((-5, -5), (40, 40)))
    path = tmp_path / "design.gds"
    veltrix.write_layout(str(path), top)
    return path, top


@pytest.mark.filterwarnings("ignore:Setting default technology")
def test_a_scene_read_from_its_sidecar_picks_as_the_component_does(layout_file, tmp_path):
    path, top = layout_file
    cache = tmp_path / "cache"
    _ViewportScene.open(path, cache_dir=cache)
    cached = _ViewportScene.open(path, cache_dir=cache)
    assert cached.metadata()["cache_hit"]
    points = [(0.5 * i, 0.5 * j) for i in range(-12, 84) for j in range(-12, 84, 3)]
    answers = [cached.pick(x, y) for x, y in points]
    assert answers == [scene_of(top).pick(x, y) for x, y in points]
    assert {hit["cell_name"] for hit in answers if hit} == {"top", "leaf"}


@pytest.mark.filterwarnings("ignore:Setting default technology")
def test_a_damaged_sidecar_fails_the_pick_that_reads_it(layout_file, tmp_path):
    path, _ = layout_file
    cache = tmp_path / "cache"
    sidecar = _ViewportScene.open(path, cache_dir=cache).metadata()["sidecar_path"]
    damage_bulk_chunk(sidecar, 5)  # geometry records
    scene = _ViewportScene.open(path, cache_dir=cache)
    assert scene.metadata()["cache_hit"]
    assert scene.pick(100.0, 100.0) is None  # outside everything: nothing read
    with pytest.raises(RuntimeError, match=r"^Viewport scene sidecar validation failed: chunk hash check \(section 5 geometries, chunk from record 0\)\.$"):
        scene.pick(11.0, 0.5)
