"""The Rectangle type: corner rules, rounding to grid units, attributes, equality and the shared
planar methods on a rectangle."""

import copy
import math

import numpy as np
import pytest

from veltrix import Polygon, Rectangle

UNIT = 1e-5  # one grid unit in user units


@pytest.mark.parametrize(
    "kwargs, center, size",
    [
        ({"corner1": (0, 0), "corner2": (2, 1)}, (1, 0.5), (2, 1)),
        ({"corner1": (2, 1), "corner2": (0, 0)}, (1, 0.5), (2, 1)),
        ({"corner1": (1, 1)}, (0, 0), (2, 2)),
        ({"corner2": (1, 1)}, (0, 0), (2, 2)),
        ({"corner1": (1, 1), "center": (2, 2)}, (2, 2), (2, 2)),
        ({"corner1": (0, 0), "corner2": (2, 1), "center": (100, 100)}, (1, 0.5), (2, 1)),
        ({"corner1": (0, 0), "size": (-2, -1)}, (1, 0.5), (2, 1)),
        ({"corner2": (2, 1), "size": (2, 1)}, (1, 0.5), (2, 1)),
        ({"corner1": (0, 0), "corner2": (5, 5), "size": (2, 1)}, (1, 0.5), (2, 1)),
        ({"center": (1, 0.5), "size": (2, 1)}, (1, 0.5), (2, 1)),
        ({"corner1": (0, 0), "corner2": (0, 1)}, (0, 0.5), (0, 1)),
        ({"corner1": 2 + 1j, "corner2": np.array([4.0, 3.0])}, (3, 2), (2, 2)),
        ({"corner1": None, "corner2": (1, 1), "center": None}, (0, 0), (2, 2)),
    ],
)
def test_corner_rules(kwargs, center, size):
    r = Rectangle(**kwargs)
    assert r.center.tolist() == pytest.approx(center) and r.size.tolist() == pytest.approx(size)
    assert r.rotation == 0.0


def test_positional_arguments_follow_the_signature():
    r = Rectangle(None, None, (1, 2), (4, 2), 30)
    assert r.center.tolist() == [1, 2] and r.size.tolist() == [4, 2] and r.rotation == 30


def units(values):
    """User lengths as whole grid units."""
    return np.rint(np.asarray(values, dtype=float) / UNIT).astype(np.int64).tolist()


@pytest.mark.parametrize(
    "kwargs, center, size",
    [
        # Three units about a center: the corners are center - 2 and center + 1, and the stored
        # center is their middle truncated toward zero.
        ({"center": (UNIT, 0), "size": (3 * UNIT, UNIT)}, [0, 0], [3, 1]),
        ({"center": (-UNIT, 0), "size": (3 * UNIT, UNIT)}, [-1, 0], [3, 1]),
        ({"corner1": (-UNIT, 0), "corner2": (2 * UNIT, UNIT)}, [0, 0], [3, 1]),
        ({"corner1": (-3 * UNIT, 0), "corner2": (0, UNIT)}, [-1, 0], [3, 1]),
        # Lengths round to the nearest unit, halves away from zero.
        ({"corner1": (0.6 * UNIT, -0.5 * UNIT), "corner2": (10.6 * UNIT, 2.5 * UNIT)}, [6, 1], [10, 4]),
    ],
)
def test_grid_unit_rounding(kwargs, center, size):
    r = Rectangle(**kwargs)
    assert units(r.center) == center and units(r.size) == size


def test_even_extents_keep_their_corners():
    r = Rectangle((0.6 * UNIT, -0.5 * UNIT), (10.6 * UNIT, 2.5 * UNIT))
    assert units([r.x_min, r.y_min, r.x_max, r.y_max]) == [1, -1, 11, 3]


@pytest.mark.parametrize(
    "kwargs, error, message",
    [
        ({}, ValueError, "Not enough arguments for 'Rectangle': please provide at least one corner or 'size'."),
        ({"center": (5, 5)}, ValueError, "Not enough arguments for 'Rectangle'"),
        ({"corner1": None, "size": None}, ValueError, "Not enough arguments"),
        ({"corner1": (1, 2, 3)}, TypeError, r"'corner1' must be a sequence of 2 numbers."),
        ({"corner1": {"a": 1, "b": 2}}, TypeError, r"'corner1' must be a sequence of 2 numbers."),
        ({"size": "ab"}, RuntimeError, r"Error parsing item 'size\[0\]'."),
        ({"corner1": (0, 0), "center": 5}, TypeError, r"'center' must be a sequence of 2 numbers."),
        ({"corner1": (math.nan, 0)}, ValueError, None),
        ({"corner1": (1e20, 0)}, OverflowError, None),
        ({"corner1": (-9e13, 0), "corner2": (9e13, 1)}, OverflowError, None),  # extent beyond int64
        ({"center": (9e13, 0), "size": (2e13, 1)}, OverflowError, None),  # corner beyond int64
        ({"corner1": (0, 0), "rotation": "a"}, TypeError, None),
        ({"corner1": (0, 0), "rotation": math.inf}, RuntimeError, "Rectangle rotation must be a finite number."),
    ],
)
def test_constructor_errors(kwargs, error, message):
    with pytest.raises(error, match=message):
        Rectangle(**kwargs)


def test_rotation_is_stored_as_given_and_turns_about_the_center():
    assert Rectangle((0, 0), (2, 1), rotation=400).rotation == 400
    r = Rectangle((0, 0), (2, 1), rotation=30)
    assert r.center.tolist() == [1, 0.5] and r.size.tolist() == [2, 1]
    c, s = math.cos(math.radians(30)), math.sin(math.radians(30))
    half_w, half_h = 2 * c / 2 + 1 * s / 2, 2 * s / 2 + 1 * c / 2
    low, high = r.bounds()
    assert low.tolist() == pytest.approx([1 - half_w, 0.5 - half_h], abs=1e-3)
    assert high.tolist() == pytest.approx([1 + half_w, 0.5 + half_h], abs=1e-3)
    assert r.area() == 2.0


def test_attribute_setters():
    r = Rectangle((0, 0), (2, 1))
    r.size = (-3, 2)
    assert r.size.tolist() == pytest.approx([3, 2])
    r.center = 1 + 2j
    assert r.center.tolist() == [1, 2]
    r.rotation = 45
    assert r.rotation == 45.0
    assert r.center.dtype == np.float64 and r.center.shape == (2,)


@pytest.mark.parametrize(
    "attribute, value, error, message",
    [
        ("rotation", "a", TypeError, "'rotation' must be a number."),
        ("rotation", 1j, TypeError, None),
        ("rotation", math.nan, RuntimeError, "Rectangle rotation must be a finite number."),
        ("center", "ab", RuntimeError, r"Error parsing item 'center\[0\]'."),
        ("center", None, TypeError, "'center' cannot be 'None'."),
        ("size", (1, 2, 3), TypeError, "'size' must be a sequence of 2 numbers."),
        ("size", (math.inf, 1), ValueError, None),
        ("x_mid", "a", TypeError, "'x_mid' must be a number."),
        ("y_min", None, TypeError, "'y_min' must be a number."),
    ],
)
def test_failed_assignments_change_nothing(attribute, value, error, message):
    r = Rectangle((0, 0), (2, 1), rotation=10)
    before = repr(r)
    with pytest.raises(error, match=message):
        setattr(r, attribute, value)
    assert repr(r) == before


@pytest.mark.parametrize(
    "attribute, message",
    [("center", "'center' cannot be 'None'."), ("size", "'size' cannot be 'None'."),
     ("rotation", "'rotation' must be a number."), ("x_mid", "'x_mid' must be a number."),
     ("properties", None), ("_id", None)],
)
def test_required_attributes_cannot_be_deleted(attribute, message):
    r = Rectangle((0, 0), (2, 1))
    before = repr(r)
    with pytest.raises(TypeError, match=message):
        delattr(r, attribute)
    assert repr(r) == before


def test_mid_attributes_are_the_center():
    # Three units wide about the origin: the bounds are not symmetric, the center is.
    r = Rectangle(center=(0, 0), size=(3 * UNIT, 2))
    assert r.x_mid == 0 and (r.x_min + r.x_max) / 2 != 0
    r.x_mid = 5
    r.y_mid = -1
    assert r.center.tolist() == [5, -1] and r.size.tolist() == [3 * UNIT, 2]


def test_bound_setters_move_the_rectangle():
    r = Rectangle((1, 0), (3, 1))
    r.x_min = 10
    assert (r.x_min, r.x_max, r.y_min) == (10, 12, 0)
    r.y_max = 5
    assert (r.y_min, r.y_max) == (4, 5) and r.size.tolist() == [2, 1]


def test_measures():
    r = Rectangle((0, 0), (2, 1))
    assert r.area() == 2.0 and r.perimeter() == 6.0
    assert [a.tolist() for a in r.bounds()] == [[0, 0], [2, 1]]
    outline = r.to_polygon()
    assert isinstance(outline, Polygon) and outline.area() == 2.0
    assert sorted(map(tuple, outline.vertices.tolist())) == [(0, 0), (0, 1), (2, 0), (2, 1)]


def test_transforms():
    r = Rectangle((0, 0), (2, 1))
    assert r.translate((1, 0)).rotate(90) is r
    assert r.center.tolist() == pytest.approx([-0.5, 2]) and r.size.tolist() == pytest.approx([2, 1])
    assert r.rotation == 90
    corners = sorted(map(tuple, r.to_polygon().vertices.tolist()))
    np.testing.assert_allclose(corners, [(-1, 1), (-1, 3), (0, 1), (0, 3)], rtol=0, atol=1e-12)
    s = Rectangle((0, 0), (2, 1), rotation=30).scale(2, center=(1, 0))
    assert s.center.tolist() == pytest.approx([1, 1]) and s.size.tolist() == pytest.approx([4, 2]) and s.rotation == 30
    m = Rectangle((0, 1), (2, 2), rotation=30).mirror()
    assert m.center.tolist() == pytest.approx([1, -1.5]) and m.rotation == -30
    t = Rectangle((0, 1), (2, 2), rotation=30).transform((1, 1), 90, 1, True)
    assert t.center.tolist() == pytest.approx([2.5, 2]) and t.rotation == 60
    assert Rectangle((0, 0), (2, 1)).transform() == Rectangle((0, 0), (2, 1))
    with pytest.raises(TypeError, match="'translation' cannot be 'None'."):
        r.translate(None)
    with pytest.raises(RuntimeError):
        r.scale(math.inf)
    assert r.center.tolist() == pytest.approx([-0.5, 2])


def test_equality():
    r = Rectangle((0, 0), (2, 1), rotation=10)
    assert r == Rectangle((0, 0), (2, 1), rotation=190) == Rectangle((0, 0), (2, 1), rotation=-170)
    assert r != Rectangle((0, 0), (2, 1), rotation=100)
    # A quarter turn with width and height exchanged covers the same area, but is not equal.
    assert Rectangle(center=(0, 0), size=(2, 1)) != Rectangle(center=(0, 0), size=(1, 2), rotation=90)
    assert Rectangle((0, 0), (1, 1)) != Rectangle((0, 0), (1, 1)).to_polygon()
    assert r.__eq__(5) is NotImplemented and r.__lt__(r) is NotImplemented
    with pytest.raises(TypeError):
        r < r
    with pytest.raises(TypeError):
        hash(r)
    r.properties.tag = 1
    assert r == Rectangle((0, 0), (2, 1), rotation=10)


def test_copies_are_independent():
    r = Rectangle((0, 0), (2, 1), rotation=20)
    r.properties.tag = 1
    for clone in (r.copy(), copy.copy(r), copy.deepcopy(r)):
        assert isinstance(clone, Rectangle) and clone == r and clone is not r and clone._id != r._id
        assert clone.properties == r.properties and clone.properties is not r.properties
        clone.translate((1, 0))
        clone.properties.tag = 2
        assert r.center.tolist() == [1, 0.5] and r.properties.tag == 1
    pair = copy.deepcopy([r, r])
    assert pair[0] is pair[1] and pair[0] is not r


def test_text_forms_and_svg():
    r = Rectangle((0, 0), (2, 1), rotation=30)
    assert repr(r) == "Rectangle(center=(1, 0.5), size=(2, 1), rotation=30)"
    assert str(r) == "Rectangle at (1, 0.5)"
    tiny_and_large = Rectangle(center=(0, 0), size=(1e-5, 123456.7))
    assert repr(tiny_and_large) == "Rectangle(center=(0, 0), size=(1e-05, 123457), rotation=0)"
    svg = r._repr_svg_()
    assert svg.startswith("<?xml") and svg.rstrip().endswith("</svg>")
    assert "<rect" in svg and "rotate(30.000000" in svg
    assert "rotate(" not in Rectangle((0, 0), (2, 1))._repr_svg_()


def test_gds_properties_accumulate():
    r = Rectangle((0, 0), (1, 1))
    assert r.add_gds_property(1, "a") is None
    r.add_gds_property(attribute=1, value="b")
    assert r.properties["S_GDS_PROPERTY"] == ((1, b"a"), (1, b"b"))
    with pytest.raises(TypeError, match="set_property"):
        r.add_gds_property(1)
