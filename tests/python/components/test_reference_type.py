"""The Reference type: construction, placement and lattice attributes, transforms, bounds, copies."""

import copy

import numpy as np
import pytest

from veltrix import Component, Label, Reference, Rectangle


def test_construction_and_texts(cell):
    r = Reference(cell, (1, 2), 90, 2, True, 2, 3, (10, 0))
    assert r.component is cell and r.component_name == "cell"
    assert np.allclose(r.origin, [1, 2]) and np.allclose(r.spacing, [10, 0])
    assert (r.rotation, r.scaling, r.x_reflection, r.columns, r.rows) == (90.0, 2.0, True, 2, 3)
    assert str(r) == 'Reference to "cell" at (1, 2) in a 2x3 repetition'
    assert repr(r).startswith('Reference(component="cell", origin=(1, 2), rotation=90, scaling=2, x_reflection=True')
    defaults = Reference(cell, origin=None)
    assert np.array_equal(defaults.origin, [0, 0]) and (defaults.columns, defaults.rows) == (1, 1)
    assert np.allclose(Reference(cell, 3 + 4j).origin, [3, 4])


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({"component": "x"}, TypeError, "Argument 'component' must be a Component instance."),
        ({"rows": -1}, ValueError, "Number of columns and rows may not be negative."),
        ({"columns": -2}, ValueError, "Number of columns and rows may not be negative."),
        ({"model_updates": None}, TypeError, "Value assigned to 'model_updates' must be a dictionary."),
        ({"technology_updates": [1]}, TypeError, "Value assigned to 'technology_updates' must be a dictionary."),
        ({"time_stepper_kwargs": 0}, TypeError, "Value assigned to 'time_stepper_kwargs' must be a dictionary."),
        ({"origin": (1, 2, 3)}, TypeError, None),
        ({"origin": (float("nan"), 0)}, None, None),
        ({"columns": 2**31}, OverflowError, None),
    ],
)
def test_construction_errors(cell, kwargs, error, message):
    kwargs = dict(kwargs)
    component = kwargs.pop("component", cell)
    with pytest.raises(Exception) as raised:
        Reference(component, **kwargs)
    if error:
        assert isinstance(raised.value, error)
    if message:
        assert str(raised.value) == message


def test_zero_columns_are_accepted(cell):
    r = Reference(cell, columns=0)
    low, high = r.bounds()
    assert np.array_equal(low, [0, 0]) and np.array_equal(high, [0, 0])
    assert r.x_min == 0.0


# The setters take what the constructor and the readers take.
@pytest.mark.parametrize("columns, rows", [(0, 2**31 - 1), (2**31 - 1, 0)])
def test_an_empty_lattice_of_huge_counts_is_walked_at_once(cell, columns, rows):
    # Every walk over the elements ends at once (not after visiting 2^31 - 1 empty rows or
    # columns): no element exists, whatever the other count.
    parent = Component("parent")
    r = Reference(cell, columns=columns, rows=rows, spacing=(1, 1))
    parent.add(r)
    assert r.get_repetition() == []
    netlist = parent.get_netlist()
    assert netlist["instances"] == [] and netlist["connections"] == []


@pytest.mark.parametrize("value, accepted", [(-1, False), (4294967296, False), (4294967295, False),
                                             (2147483648, False), (2147483647, True), (0, True)])
def test_lattice_count_range(cell, value, accepted):
    r = Reference(cell)
    if accepted:
        r.columns = value
        assert r.columns == value
    else:
        with pytest.raises(ValueError, match="Value outside range."):
            r.columns = value
        assert r.columns == 1


def test_attribute_assignment_and_refusals(cell):
    r = Reference(cell)
    with pytest.raises(TypeError, match="'origin' cannot be 'None'."):
        r.origin = None
    assert np.array_equal(r.origin, [0, 0])
    r.origin = (1.5, -2)
    assert np.allclose(r.origin, [1.5, -2])
    r.rotation = 45
    r.scaling = 0  # stored unchecked
    r.x_reflection = [1]
    assert (r.rotation, r.scaling, r.x_reflection) == (45.0, 0.0, True)
    with pytest.raises(TypeError):
        r.rotation = "a"
    with pytest.raises(TypeError, match="Argument 'component' must be a Component instance."):
        r.component = 1
    for name in ("origin", "rotation", "columns", "component", "x_reflection"):
        with pytest.raises(TypeError):
            delattr(r, name)
    other = Component("other", cell.technology)
    r.component = other
    assert r.component is other and r.component_name == "other"


def test_bound_attributes_move_the_origin(cell):
    r = Reference(cell, (10, 20), columns=2, spacing=(5, 0))
    low, high = r.bounds()
    assert np.allclose(low, [10, 20]) and np.allclose(high, [17, 21])
    assert (r.x_min, r.y_min, r.x_max, r.y_max) == (10, 20, 17, 21)
    assert r.x_mid == pytest.approx(13.5)
    r.x_min = 0
    assert np.allclose(r.origin, [0, 20])
    r.y_max = 0
    assert np.allclose(r.origin, [0, -1])
    r.x_mid = 0
    assert r.x_mid == pytest.approx(0)
    with pytest.raises(TypeError, match="'x_min' must be a number."):
        r.x_min = "1"
    assert np.allclose(r.size(), [7, 1])
    assert np.allclose(r.center(), r.bounds()[0] + r.size() / 2)


def test_middle_of_odd_bounds(technology):
    tiny = Component("tiny", technology)
    tiny.add(Label("a", (1e-5, 0)), Label("b", (2e-5, 0)))
    r = Reference(tiny)
    assert r.x_mid == pytest.approx(1.5e-5)
    assert r.center()[0] == pytest.approx(1e-5)


def test_labels_count_in_bounds_when_asked(technology):
    c = Component("c", technology)
    c.add(Rectangle((0, 0), (1, 1)), Label("far", (10, 10)))
    r = Reference(c)
    assert np.allclose(r.bounds()[1], [10, 10])
    assert np.allclose(r.bounds(include_labels=False)[1], [1, 1])
    hull = r.convex_hull(include_labels=False)
    assert hull.shape[1] == 2 and np.allclose(hull.max(axis=0), [1, 1])


def test_transforms(cell):
    r = Reference(cell)
    assert r.rotate(270) is r
    r.rotate(270)
    assert r.rotation == 540.0
    r = Reference(cell, (1, 0))
    r.rotate(90, center=(1, 1))
    assert np.allclose(r.origin, [2, 1])
    r = Reference(cell, (1, 1))
    r.scale(3, center=(1, 0))
    assert np.allclose(r.origin, [1, 3]) and r.scaling == 3
    r = Reference(cell)
    r.translate((1, 2))
    r.translate(1 + 2j)
    assert np.allclose(r.origin, [2, 4])
    with pytest.raises(TypeError, match="'translation' cannot be 'None'."):
        r.translate(None)
    r = Reference(cell, (1, 0))
    r.transform((0, 1), 90, 1, True)
    assert np.allclose(r.origin, [0, 2]) and r.x_reflection and r.rotation == 90


@pytest.mark.parametrize(
    "kwargs, origin, reflected",
    [
        ({}, (0, -5), True),
        ({"axis_endpoint": (0, 0)}, (0, 5), False),
        ({"axis_origin": None}, (0, -5), True),
        ({"axis_endpoint": (0, 1)}, (0, 5), True),
        ({"axis_endpoint": (1, 1), "axis_origin": (0, 0)}, (5, 0), True),
    ],
)
def test_mirror(cell, kwargs, origin, reflected):
    r = Reference(cell, (0, 5))
    assert r.mirror(**kwargs) is r
    assert np.allclose(r.origin, origin, atol=1e-9)
    assert r.x_reflection == reflected


def test_mirror_refuses_none_endpoint(cell):
    with pytest.raises(TypeError, match="'axis_endpoint' cannot be 'None'."):
        Reference(cell).mirror(axis_endpoint=None)


def test_equality(cell, technology):
    twin = Component("cell", technology)
    twin.add((1, 0), Rectangle((0, 0), (2, 1)))
    assert Reference(cell, rotation=90) == Reference(twin, rotation=450)
    assert Reference(cell) != Reference(cell, (1, 0))
    assert Reference(cell) != Reference(cell, model_updates={"a": 1})
    assert (Reference(cell) == cell) is False
    with pytest.raises(TypeError):
        hash(Reference(cell))


def test_copies(cell):
    r = Reference(cell, (1, 2), columns=2, spacing=(3, 0), model_updates={"x": [1]})
    shallow = r.copy()
    assert shallow == r and shallow.component is cell and shallow._id != r._id
    deep = copy.deepcopy(r)
    assert deep == r and deep.component is not cell
    assert copy.copy(r).component is cell
    deep_technology = r.copy(deep=True, copy_technology=True)
    assert deep_technology.component.technology is not cell.technology


def test_update_dictionaries_are_the_callers(cell):
    updates = {"a": 1}
    r = Reference(cell, model_updates=updates)
    updates["b"] = 2
    other = Reference(cell, model_updates={"a": 1, "b": 2})
    assert r == other


def test_gds_property(cell):
    r = Reference(cell)
    assert r.add_gds_property(7, "text") is None
    with pytest.raises(TypeError):
        r.add_gds_property("x", "text")


def test_uninitialised_reference_raises():
    r = Reference.__new__(Reference)
    with pytest.raises(RuntimeError):
        r.origin
    with pytest.raises(RuntimeError):
        r.bounds()
