"""Layer editing and measurements of components: filters, remaps, bounds, hulls and slices."""

import numpy as np
import pytest

from veltrix import Component, Label, Path, Reference, Rectangle

LAYER_ITEMS = "All items in 'layers' must be sequences of 2 non-negative integers or existing layer names."


def layered(technology, name="c"):
    c = Component(name, technology)
    c.add((1, 0), Rectangle((0, 0), (1, 1)), (2, 0), Rectangle((2, 0), (3, 1)), (3, 0), Label("x", (0, 5)))
    return c


@pytest.mark.parametrize(
    "layers, keep, left",
    [([], True, set()), ([], False, {(1, 0), (2, 0)}), ([(1, 0)], True, {(1, 0)}), ([(1, 0)], False, {(2, 0)})],
)
def test_filter_layers(technology, layers, keep, left):
    c = layered(technology)
    assert c.filter_layers(layers, keep) is c
    assert set(c.structures) == left
    assert set(c.labels) == {(3, 0)}


def test_filter_errors_change_nothing(technology):
    c = layered(technology)
    with pytest.raises(RuntimeError, match=LAYER_ITEMS):
        c.filter_layers([(1, 0), "NO_SUCH_LAYER"], True)
    with pytest.raises(TypeError, match="^Argument 'layers' must be an iterable of layers.$"):
        c.filter_layers(3, True)
    assert set(c.structures) == {(1, 0), (2, 0)}


def test_filters_reach_dependencies_when_asked(technology):
    inner = layered(technology, "inner")
    top = Component("top", technology)
    top.add(inner)
    top.filter_label_layers([(3, 0)], False)
    assert inner.labels != {}
    top.filter_label_layers([(3, 0)], False, include_dependencies=True)
    assert inner.labels == {}


def test_remap_swap_in_a_hierarchy(technology):
    levels = [layered(technology, f"l{i}") for i in range(3)]
    levels[0].add(levels[1])
    levels[1].add(levels[2])
    before = [dict(c.structures) for c in levels]
    assert levels[0].remap_layers({(1, 0): (2, 0), (2, 0): (1, 0)}, include_dependencies=True) is levels[0]
    for c, old in zip(levels, before):
        assert c.structures[(1, 0)] == old[(2, 0)] and c.structures[(2, 0)] == old[(1, 0)]


@pytest.mark.parametrize("source, first_moved", [((1, 0), True), ((3, 0), False)])
def test_remap_joins_in_layer_order(technology, source, first_moved):
    c = Component("c", technology)
    moved, resident = Rectangle((0, 0), (1, 1)), Rectangle((5, 0), (6, 1))
    c.add(source, moved, (2, 0), resident)
    c.remap_layers({source: (2, 0)})
    assert c.structures == {(2, 0): [moved, resident] if first_moved else [resident, moved]}


def test_remap_by_name_and_errors(technology):
    c = layered(technology)
    slab = technology.layers["SLAB"].layer
    c.remap_label_layers({(3, 0): "SLAB"})
    assert set(c.labels) == {slab}
    with pytest.raises(TypeError, match="^Argument 'layer_map' must be a dictionary.$"):
        c.remap_layers([((1, 0), (2, 0))])
    with pytest.raises(TypeError, match="'layer_map keys' must be a sequence of 2 non-negative integers"):
        c.remap_layers({1.5: (2, 0)})
    with pytest.raises(ValueError, match="Layer name not found in technology."):
        c.remap_layers({(1, 0): "NOPE"})
    assert set(c.structures) == {(1, 0), (2, 0)}


def test_bounds_center_size(technology):
    empty = Component("empty", technology)
    low, high = empty.bounds()
    assert not low.any() and not high.any()
    assert not empty.center().any() and not empty.size().any()
    c = layered(technology)
    low, high = c.bounds()
    assert np.allclose(low, [0, 0]) and np.allclose(high, [3, 5])
    assert np.allclose(c.bounds(include_labels=False)[1], [3, 1])
    assert np.allclose(c.bounds(layers=[(1, 0)], include_labels=False)[1], [1, 1])
    assert np.allclose(c.size(), [3, 5]) and np.allclose(c.center(), [1.5, 2.5])
    low, high = c.bounds(layers=[])
    assert not low.any() and not high.any()
    with pytest.raises(TypeError, match="^Argument 'layers' must be an iterable of layers or None.$"):
        c.bounds(layers=5)
    with pytest.raises(RuntimeError, match=LAYER_ITEMS):
        c.convex_hull(layers=["NOPE"])


def test_center_halves_grid_units_first(technology):
    c = Component("c", technology)
    c.add(Label("a", (0, 0)), Label("b", (1e-5, 0)))
    assert c.center()[0] == 0.0
    assert c.bounds()[1][0] == pytest.approx(1e-5)


def test_bounds_cover_references_and_arrays(technology):
    cell = layered(technology, "cell")
    top = Component("top", technology)
    top.add(Reference(cell, (10, 0), columns=3, rows=2, spacing=(10, 20)))
    low, high = top.bounds()
    # Three columns 10 apart of a cell 3 wide, two rows 20 apart of a cell 5 high (its label).
    assert np.allclose(low, [10, 0]) and np.allclose(high, [10 + 2 * 10 + 3, 20 + 5])
    hull = top.convex_hull(include_labels=False)
    assert hull.shape[1] == 2
    assert np.allclose(hull.min(axis=0), [10, 0]) and np.allclose(hull.max(axis=0), [10 + 2 * 10 + 3, 20 + 1])


def test_slice_profile_of_a_waveguide(technology):
    c = Component("wg", technology)
    c.add((1, 0), Path((0, 0), 2.5).segment((10, 0)), (2, 0), Path((0, 0), 0.5).segment((10, 0)))
    assert c.slice_profile("x", (0.5, 0)) == [(2.5, 0.0, (1, 0)), (0.5, 0.0, (2, 0))]
    # The segment from y = 0.5 to 1.5 meets the wide profile (up to 1.25) only: clipped to 0.75, with
    # its middle 0.875 lying 0.125 below the centre.
    assert c.slice_profile("x", (0.5, 1), length=1) == [(0.75, -0.125, (1, 0))]
    top = Component("top", technology)
    top.add(Reference(c, (0, 3)))
    assert top.slice_profile("x", (0.5, 0), depth=0) == []
    assert top.slice_profile("x", (0.5, 3))[0] == (2.5, 0.0, (1, 0))


@pytest.mark.parametrize("axis", ["z", "xy", ""])
def test_slice_profile_axis_errors(technology, axis):
    with pytest.raises(ValueError, match="^Argument 'axis' must be one of 'x' or 'y'.$"):
        Component("c", technology).slice_profile(axis, (0, 0))


def test_slice_profile_argument_errors(technology):
    c = Component("c", technology)
    with pytest.raises(TypeError, match="'center' cannot be 'None'."):
        c.slice_profile("x", None)
    with pytest.raises(TypeError):
        c.slice_profile("x", (0, 0), length="long")
