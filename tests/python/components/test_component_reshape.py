"""Flattening and clipping components in place from Python."""

import numpy as np
import pytest

from veltrix import Component, Label, Polygon, Rectangle, Reference


def test_flatten_brings_in_every_level(technology, cell):
    middle = Component("middle", technology)
    middle.add(Reference(cell, (0, 5), rotation=90))
    top = Component("top", technology)
    own = Rectangle((-5, 0), (-4, 1))
    top.add((1, 0), own, Reference(middle, columns=2, rows=3, spacing=(10, 10)))
    top.add_virtual_net(["A", "B"])
    expected = top.get_structures((1, 0))
    assert top.flatten() is top
    assert top.references == [] and top.dependencies() == [] and top.virtual_nets == []
    flat = top.structures[(1, 0)]
    assert flat[0] is own and len(flat) == 1 + 6
    assert flat == expected
    assert cell.structure_count() == 1 and middle.references != []


def test_set_bounds_clips(technology, cell):
    c = Component("c", technology)
    inside, crossing = Rectangle((1, 1), (2, 2)), Rectangle((3, 0), (8, 2))
    turned = Rectangle(center=(0, 6), size=(4, 2), rotation=30)
    c.add((1, 0), inside, crossing, turned, Label("in", (1, 1)), Label("out", (20, 20)))
    c.add(Reference(cell, (0, 0), columns=3, spacing=(4, 0)))
    assert c.set_bounds([(5, 7), (0, 0)]) is c
    layer = c.structures[(1, 0)]
    assert layer[0] is inside
    clipped = layer[1]
    assert isinstance(clipped, Rectangle)
    assert np.allclose(clipped.bounds()[0], [3, 0]) and np.allclose(clipped.bounds()[1], [5, 2])
    assert any(isinstance(s, Polygon) for s in layer)
    assert [label.text for label in c.labels[(1, 0)]] == ["in"]
    assert all(r.columns == 1 for r in c.references)
    low, high = c.bounds()
    assert low[0] >= 0 and high[0] <= 5 + 1e-9 and high[1] <= 7 + 1e-9


@pytest.mark.parametrize("bounds, error, message",
                         [([(0, 0)], TypeError, "'bounds' must be a sequence of exactly 2 points, 1 found."),
                          ([(0, 0), (1, 1), (2, 2)], TypeError, "'bounds' must be a sequence of exactly 2 points, 3 found."),
                          (None, TypeError, "'bounds' cannot be 'None'.")])
def test_set_bounds_errors(technology, bounds, error, message):
    with pytest.raises(error) as raised:
        Component("c", technology).set_bounds(bounds)
    assert str(raised.value) == message
