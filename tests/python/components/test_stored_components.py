"""Components and references through every storage route."""

import pytest

from storage_routes import ROUTES
from veltrix import Component, Label, Reference, Rectangle


def hierarchy(technology):
    cell = Component("cell", technology)
    cell.add((1, 0), Rectangle((0, 0), (2, 1)), (2, 0), Label("tag", (1, 1)))
    top = Component("top", technology)
    top.add(Reference(cell, (1, 2), 90, 1, True, 2, 3, (10, 5), model_updates={"length": 3}))
    top.add(cell)
    top.properties.revision = 4
    return top


@pytest.mark.parametrize("route", ROUTES, ids=lambda r: r.__name__)
def test_round_trip(route, technology, tmp_path):
    top = hierarchy(technology)
    (loaded,) = route([top], tmp_path)
    assert isinstance(loaded, Component)
    assert loaded == top
    assert loaded.properties.revision == 4
    first, second = loaded.references
    # One stored cell serves both references.
    assert first.component is second.component
    assert first.component.name == "cell"


@pytest.mark.parametrize("route", ROUTES, ids=lambda r: r.__name__)
def test_reference_round_trip(route, technology, tmp_path):
    reference = hierarchy(technology).references[0]
    (loaded,) = route([reference], tmp_path)
    assert isinstance(loaded, Reference) and loaded == reference
