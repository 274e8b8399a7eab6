"""What a reference shows of its component: lattice elements, placed contents, transformed
components, and the update dictionaries."""

import numpy as np
import pytest

from veltrix import Component, Label, Reference, Rectangle


def test_repetition_elements(cell):
    r = Reference(cell, (1, 2), columns=2, rows=3, spacing=(10, 20), model_updates={"a": 1, ("b", 1): 2, ("c", 0): 3})
    elements = r.get_repetition()
    assert len(elements) == 6
    expected = [(1 + 10 * (i % 2), 2 + 20 * (i // 2)) for i in range(6)]
    assert np.allclose([e.origin for e in elements], expected)
    assert all((e.columns, e.rows) == (1, 1) and e.component is cell for e in elements)
    second = r.get_repetition(1)
    assert isinstance(second, Reference) and second.model_updates == {"a": 1, "b": 2}
    with pytest.raises(RuntimeError, match="^Index larger than the maximum repetition index"):
        r.get_repetition(6)
    assert Reference(cell, columns=0).get_repetition() == []


def test_placed_structures_and_labels(technology, cell):
    cell.add((3, 0), Label("x", (1, 0)))
    r = Reference(cell, (5, 0), rotation=90, rows=2, spacing=(0, 10))
    found = r.get_structures((1, 0))
    assert isinstance(found, list) and len(found) == 2
    low, high = found[0].bounds()
    assert np.allclose(low, [4, 0]) and np.allclose(high, [5, 2])
    assert np.allclose(found[1].bounds()[0], [4, 10])
    assert list(r.get_structures()) == [(1, 0)]
    labels = r.get_labels((3, 0))
    assert np.allclose(labels[0].origin, [5, 1]) and np.allclose(labels[1].origin, [5, 11])
    assert list(r.get_labels()) == [(3, 0)]
    slab = technology.layers["SLAB"].layer
    assert r.get_structures("SLAB") == [] and slab != (1, 0)
    with pytest.raises(ValueError, match="Layer name not found in technology."):
        r.get_structures("NOPE")


def test_depth_limits_the_gather(technology, cell):
    middle = Component("middle", technology)
    middle.add(cell)
    r = Reference(middle)
    assert r.get_structures((1, 0), depth=0) == []
    assert len(r.get_structures((1, 0), depth=1)) == 1


def test_transformed_component(technology, cell):
    r = Reference(cell, (10, 0), rotation=90)
    made = r.transformed_component("X")
    assert made.name == "X" and made.technology is cell.technology
    (placed,) = made.structures[(1, 0)]
    low, high = placed.bounds()
    assert np.allclose(low, [9, 0]) and np.allclose(high, [10, 2])
    with pytest.raises(ValueError, match="^'repetition_index' cannot be negative.$"):
        r.transformed_component("X", -1)
    with pytest.raises(RuntimeError, match="^Index larger than the maximum repetition index"):
        r.transformed_component("X", 1)


def test_update_dictionaries(cell):
    r = Reference(cell)
    for name in ("technology_updates", "component_updates", "model_updates", "s_matrix_kwargs",
                 "time_stepper_kwargs"):
        assert getattr(r, name) == {}
        getattr(r, name)["lost"] = 1
        assert getattr(r, name) == {}
    r.model_updates = {"a": 1}
    r.model_updates["b"] = 2
    assert r.model_updates == {"a": 1, "b": 2}
    r.component_updates = {"x": 1}
    r.component_updates = {}
    assert r.component_updates == {}


@pytest.mark.parametrize(
    "name, spelled",
    [("technology_updates", "technology_upadtes"), ("component_updates", "component_upadtes"),
     ("model_updates", "model_upadtes"), ("s_matrix_kwargs", "s_matrix_kwargs"),
     ("time_stepper_kwargs", "time_stepper_kwargs")],
)
def test_update_dictionary_errors(cell, name, spelled):
    r = Reference(cell, **{name: {"keep": True}})
    with pytest.raises(TypeError, match=f"^Value assigned to '{spelled}' must be a dictionary.$"):
        setattr(r, name, None)
    assert getattr(r, name) == {"keep": True}
    with pytest.raises(TypeError):
        delattr(r, name)
    assert getattr(r, name) == {"keep": True}
