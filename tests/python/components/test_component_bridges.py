"""Components and references where other parts of the module meet them: polygon operands, deep
copies through a shared memo, and values that hold them inside stored parametric data."""

import copy

import numpy as np
import pytest

import veltrix
from storage_routes import ROUTES
from veltrix import Component, Reference, Rectangle


def test_components_and_references_as_polygon_operands(technology, cell):
    r = Reference(cell, (10, 0), columns=2, spacing=(5, 0))
    union = veltrix.boolean([cell, r], [], "+")
    assert sorted(round(float(np.abs(p.area())), 6) for p in union) == [2.0, 2.0, 2.0]
    clipped = veltrix.boolean(r, Rectangle((0, 0), (11, 1)), "*")
    assert len(clipped) == 1 and clipped[0].area() == pytest.approx(1.0)
    with pytest.raises(TypeError, match="must be an instance of Polygon, Path, Reference, Component"):
        veltrix.boolean([3], [], "+")


def test_python_values_inside_a_copy_see_the_copied_components(technology, cell):
    # The component copied with the reference is entered into the memo of the Python-level copy of
    # the update dictionary, which therefore names the copy rather than copying the cell again.
    r = Reference(cell, model_updates={"part": cell, "note": [1]})
    copied = copy.deepcopy(r)
    assert copied.component is not cell and copied.component == cell
    assert copied.model_updates["part"] is copied.component
    assert copied.model_updates["note"] == [1] and copied.model_updates["note"] is not r.model_updates["note"]


@pytest.mark.parametrize("route", ROUTES, ids=lambda r: r.__name__)
def test_components_inside_parametric_values(route, technology, cell, tmp_path):
    holder = Component("holder", technology)
    holder.parametric_function = "make_holder"
    holder.parametric_kwargs = {"parts": [cell, Reference(cell, (1, 0))], "main": cell}
    (loaded,) = route([holder], tmp_path)
    kwargs = loaded.parametric_kwargs
    assert kwargs["main"] == cell
    # One stored record serves every mention of the component.
    assert kwargs["parts"][0] is kwargs["main"]
    assert isinstance(kwargs["parts"][1], Reference) and kwargs["parts"][1].component == cell
