"""The Circle type: construction, the radius rule, attributes and the cached outline, equality
(rotations of ellipses modulo a half turn) and the shared planar methods on round shapes."""

import copy
import math

import numpy as np
import pytest

from veltrix import Circle, Polygon, config

UNIT = 1e-5  # one grid unit in user units
SPAN = "Circle sector must not span more than 360 degrees."


@pytest.fixture
def restored_tolerance():
    saved = config.grid, config.tolerance
    yield
    config.grid, config.tolerance = saved


def test_defaults_and_radius_forms():
    c = Circle(10, (-3, 4))
    assert isinstance(c.radius, float) and c.radius == 10.0
    assert isinstance(c.inner_radius, float) and c.inner_radius == 0.0
    assert c.center.tolist() == pytest.approx([-3, 4]) and c.sector.tolist() == [0, 0]
    assert c.rotation == 0.0 and c.min_evals == 0
    ellipse = Circle((10, 8), inner_radius=(4, 2))
    assert ellipse.radius.tolist() == pytest.approx([10, 8]) and ellipse.inner_radius.tolist() == pytest.approx([4, 2])
    assert Circle(np.float64(2.5)).radius == 2.5
    assert Circle(np.array([3, 2])).radius.tolist() == pytest.approx([3, 2])
    assert Circle(10, sector=90j).sector.tolist() == [0, 90]
    assert Circle(9, inner_radius=6, sector=(180, 0)).sector.tolist() == [0, 180]
    assert Circle(10, min_evals=-5).min_evals == 0


@pytest.mark.parametrize(
    "args, kwargs, error, message",
    [
        ((0,), {}, ValueError, "Inner radius larger or equal to outer radius."),
        ((-1,), {}, ValueError, "Circle radius must not be negative."),
        ((-5,), {}, ValueError, "Circle radius must not be negative."),
        (((10, -1),), {}, ValueError, "Circle radius must not be negative."),
        ((-5,), {"inner_radius": -6}, ValueError, "Circle radius must not be negative."),
        ((2,), {"inner_radius": -5}, ValueError, "Inner radius must not be negative."),
        ((0,), {"inner_radius": -1}, ValueError, "Inner radius must not be negative."),
        ((10,), {"inner_radius": (1, -1)}, ValueError, "Inner radius must not be negative."),
        ((10,), {"sector": (0, 720)}, ValueError, SPAN),
        ((10,), {"sector": (0, 2**63)}, ValueError, SPAN),
        ((10,), {"sector": (-180, 180.001)}, ValueError, SPAN),
        ((10,), {"sector": (400, 0)}, ValueError, SPAN),
        ((10,), {"sector": (-1e308, 1e308)}, ValueError, SPAN),
        ((10,), {"inner_radius": 10}, ValueError, "Inner radius larger or equal to outer radius."),
        (((10, 8),), {"inner_radius": (8, 8)}, ValueError, "Inner radius larger or equal to outer radius."),
        ((2 + 1j,), {}, RuntimeError, "Unable to get value from 'radius'."),
        ((10,), {"inner_radius": 1j}, RuntimeError, "Unable to get value from 'inner_radius'."),
        ((None,), {}, TypeError, "'radius' cannot be 'None'."),
        (((1, 2, 3),), {}, TypeError, "'radius' must be a sequence of 2 numbers."),
        ((10,), {"center": "ab"}, RuntimeError, r"Error parsing item 'center\[0\]'."),
        ((10,), {"sector": (0, 1, 2)}, TypeError, "'sector' must be a sequence of 2 numbers."),
        ((10,), {"min_evals": 1.5}, TypeError, None),
        ((10,), {"min_evals": 2**40}, OverflowError, None),
        ((math.inf,), {}, ValueError, None),
        ((10,), {"sector": (math.nan, 0)}, RuntimeError, "Circle sector and rotation must be finite numbers."),
        ((10,), {"rotation": math.inf}, RuntimeError, "Circle sector and rotation must be finite numbers."),
    ],
)
def test_constructor_errors(args, kwargs, error, message):
    with pytest.raises(error, match=message):
        Circle(*args, **kwargs)


@pytest.mark.parametrize("sector", [(0, 360), (-180, 180), (360, 0), (1e6, 1e6 + 360), (90, 90), (-720, -360)])
def test_sectors_of_up_to_one_turn(sector):
    c = Circle(2, inner_radius=1, sector=sector)
    assert c.sector.tolist() == sorted(sector)
    assert c.area() == pytest.approx(math.pi * 3, rel=1e-9)
    c.sector = (0, 90)
    c.sector = sector
    assert c.sector.tolist() == sorted(sector)


def test_attribute_setters():
    c = Circle(10, inner_radius=5)
    c.radius = (12, 11)
    assert c.radius.tolist() == pytest.approx([12, 11])
    c.inner_radius = 0
    assert c.inner_radius == 0.0 and c.area() == pytest.approx(math.pi * 12 * 11, rel=1e-9)
    c.center = 1 + 2j
    c.sector = (90, -90)
    c.rotation = 15
    assert c.center.tolist() == pytest.approx([1, 2]) and c.sector.tolist() == [-90, 90] and c.rotation == 15
    c.min_evals = 2**32 + 7
    assert c.min_evals == 7
    c.min_evals = -3
    assert c.min_evals == 0
    c.min_evals = np.int16(12)
    assert c.min_evals == 12


@pytest.mark.parametrize(
    "attribute, value, error, message",
    [
        ("radius", 5, ValueError, "Inner radius larger or equal to outer radius."),
        ("radius", -20, ValueError, "Circle radius must not be negative."),
        ("radius", (20, -1), ValueError, "Circle radius must not be negative."),
        ("inner_radius", -1, ValueError, "Inner radius must not be negative."),
        ("inner_radius", (-1, 2), ValueError, "Inner radius must not be negative."),
        ("sector", (0, 720), ValueError, SPAN),
        ("sector", (0, 2**63), ValueError, SPAN),
        ("sector", (90, -270.5), ValueError, SPAN),
        ("radius", (20, 5), ValueError, "Inner radius larger or equal to outer radius."),
        ("inner_radius", 10, ValueError, "Inner radius larger or equal to outer radius."),
        ("inner_radius", None, TypeError, "'inner_radius' cannot be 'None'."),
        ("radius", 2j, RuntimeError, "Unable to get value from 'radius'."),
        ("center", "ab", RuntimeError, r"Error parsing item 'center\[0\]'."),
        ("sector", "ab", RuntimeError, r"Error parsing item 'sector\[0\]'."),
        ("sector", None, TypeError, "'sector' cannot be 'None'."),
        ("sector", (0, math.inf), RuntimeError, "Circle sector and rotation must be finite numbers."),
        ("rotation", 1j, TypeError, None),
        ("rotation", "x", TypeError, "'rotation' must be a number."),
        ("rotation", math.nan, RuntimeError, "Circle sector and rotation must be finite numbers."),
        ("min_evals", 2.0, TypeError, None),
        ("min_evals", 2**64, OverflowError, None),
        ("x_mid", "a", TypeError, "'x_mid' must be a number."),
    ],
)
def test_failed_assignments_change_nothing(attribute, value, error, message):
    c = Circle(10, inner_radius=5, sector=(0, 90), min_evals=16)
    before = repr(c)
    outline = c.to_polygon()
    with pytest.raises(error, match=message):
        setattr(c, attribute, value)
    assert repr(c) == before and c.to_polygon() == outline


@pytest.mark.parametrize(
    "attribute, message",
    [("radius", "'radius' cannot be 'None'."), ("inner_radius", "'inner_radius' cannot be 'None'."),
     ("center", "'center' cannot be 'None'."), ("sector", "'sector' cannot be 'None'."),
     ("rotation", "'rotation' must be a number."), ("min_evals", "cannot be deleted"),
     ("y_mid", "'y_mid' must be a number.")],
)
def test_attributes_cannot_be_deleted(attribute, message):
    c = Circle(10, inner_radius=5)
    before = repr(c)
    with pytest.raises(TypeError, match=message):
        delattr(c, attribute)
    assert repr(c) == before


FIELDS = {"radius": (10, 6), "inner_radius": (3, 2), "center": (1, -2), "sector": (10, 200), "rotation": 25,
          "min_evals": 40}


@pytest.mark.parametrize(
    "change",
    [{"radius": 12}, {"radius": (12, 7)}, {"inner_radius": 0}, {"inner_radius": (5, 1)}, {"center": (4, 4)},
     {"sector": (0, 0)}, {"sector": (-30, 30)}, {"rotation": 100}, {"min_evals": 300}, {"x_mid": 7},
     {"y_mid": -7}],
)
def test_every_change_drops_the_cached_outline(change):
    c = Circle(**FIELDS)
    c.to_polygon()
    for name, value in change.items():
        setattr(c, name, value)
    fields = dict(FIELDS, **change)
    if "x_mid" in change or "y_mid" in change:
        fields["center"] = c.center.tolist()
        fields.pop("x_mid", None), fields.pop("y_mid", None)
    assert c.to_polygon() == Circle(**fields).to_polygon()


def test_translation_drops_the_cached_outline():
    c = Circle(**FIELDS)
    before = c.to_polygon()
    c.translate((3, 1))
    assert c.to_polygon() == before.translate((3, 1))
    c.x_min = 0
    assert c.to_polygon().x_min == 0


def test_outline_follows_the_tolerance(restored_tolerance):
    radius = 100.0
    counts = []
    for tolerance in (0.5, 0.05, 0.005):
        config.tolerance = tolerance
        vertices = Circle(radius, center=(3, 4)).to_polygon().vertices - (3, 4)
        distances = np.hypot(vertices[:, 0], vertices[:, 1])
        # Vertices sit on the circle (to the grid), and chords stay within the tolerance.
        assert np.all(np.abs(distances - radius) <= config.grid)
        # The chord count is rounded to the nearest integer, so a chord may stray a little further.
        half_angle = math.pi / len(vertices)
        assert radius * (1 - math.cos(half_angle)) <= 1.05 * tolerance + config.grid
        counts.append(len(vertices))
    assert counts == sorted(counts) and counts[0] < counts[-1]
    assert len(Circle(1, min_evals=500).to_polygon().vertices) >= 500


@pytest.mark.parametrize(
    "circle, area, perimeter",
    [
        (Circle(10), math.pi * 100, 2 * math.pi * 10),
        (Circle(10, inner_radius=6), math.pi * 64, 2 * math.pi * 16),
        (Circle(10, inner_radius=6, sector=(0, 90)), math.pi * 16, 2 * math.pi * 16 / 4 + 8),
        (Circle(10, sector=(-45, 45)), math.pi * 25, 2 * math.pi * 10 / 4 + 20),
    ],
)
def test_measures_of_round_shapes(circle, area, perimeter):
    assert circle.area() == pytest.approx(area, rel=1e-9)
    assert circle.perimeter() == pytest.approx(perimeter, rel=1e-6)
    assert circle.to_polygon().area() == pytest.approx(area, rel=1e-3)


def test_bounds_and_mid_attributes():
    low, high = Circle((10, 5), center=(1, 1), rotation=90).bounds()
    assert low.tolist() == pytest.approx([-4, -9]) and high.tolist() == pytest.approx([6, 11])
    sector = Circle(10, sector=(0, 90))
    low, high = sector.bounds()
    assert low.tolist() == pytest.approx([0, 0], abs=1e-3) and high.tolist() == pytest.approx([10, 10], abs=1e-3)
    # The middle attributes are the center, not the middle of the sector's bounds.
    assert (sector.x_mid, sector.y_mid) == (0, 0)
    sector.x_mid = 3
    assert sector.center.tolist() == pytest.approx([3, 0]) and sector.x_min == pytest.approx(3, abs=1e-3)


def test_transforms():
    c = Circle((10, 5), center=(1, 0), sector=(0, 90), rotation=10)
    assert c.translate((1, 0)).rotate(90) is c
    assert c.center.tolist() == pytest.approx([0, 2]) and c.rotation == 100 and c.sector.tolist() == [0, 90]
    s = Circle((2, 1), inner_radius=(1, 0.5), center=(1, 1)).scale(3, center=(1, 0))
    assert s.radius.tolist() == pytest.approx([6, 3]) and s.inner_radius.tolist() == pytest.approx([3, 1.5])
    assert s.center.tolist() == pytest.approx([1, 3])
    m = Circle(10, center=(0, 2), sector=(0, 90), rotation=30).mirror()
    assert m.center.tolist() == pytest.approx([0, -2]) and m.sector.tolist() == [-90, 0] and m.rotation == -30
    low, high = Circle(10, sector=(0, 90)).mirror().bounds()
    assert high[1] == pytest.approx(0, abs=1e-3) and low[1] == pytest.approx(-10, abs=1e-3)
    with pytest.raises(RuntimeError):
        c.rotate(math.nan)
    assert c.center.tolist() == pytest.approx([0, 2])


@pytest.mark.parametrize(
    "a, b, equal",
    [
        (Circle(10), Circle(10, rotation=45), True),
        (Circle(10, inner_radius=4), Circle(10, inner_radius=4, rotation=33), True),
        # Ellipses and elliptical rings: a half turn maps them onto themselves, a quarter turn not.
        (Circle((10, 5)), Circle((10, 5), rotation=180), True),
        (Circle((10, 5)), Circle((10, 5), rotation=-540), True),
        (Circle((10, 5)), Circle((10, 5), rotation=90), False),
        (Circle((10, 5), inner_radius=(4, 2)), Circle((10, 5), inner_radius=(4, 2), rotation=180), True),
        (Circle((10, 5), inner_radius=(4, 2)), Circle((10, 5), inner_radius=(4, 2), rotation=90), False),
        (Circle(10, inner_radius=(4, 2)), Circle(10, inner_radius=(4, 2), rotation=90), False),
        # Sectors: only whole turns.
        (Circle(10, sector=(0, 90)), Circle(10, sector=(0, 90), rotation=360), True),
        (Circle(10, sector=(0, 90)), Circle(10, sector=(0, 90), rotation=90), False),
        (Circle(10, sector=(0, 90)), Circle(10, sector=(0, 90), rotation=180), False),
        (Circle(10, sector=(0, 90)), Circle(10, sector=(90, 0)), True),
        (Circle(10, min_evals=64), Circle(10), True),
        (Circle(10), Circle(10, center=(UNIT, 0)), False),
        (Circle(10), Circle(10 + UNIT), False),
    ],
)
def test_equality(a, b, equal):
    assert (a == b) is equal and (b == a) is equal and (a != b) is not equal


def test_comparison_with_other_types():
    c = Circle(10)
    assert c != c.to_polygon() and c.__eq__(5) is NotImplemented
    with pytest.raises(TypeError):
        c <= c
    with pytest.raises(TypeError):
        {c}


def test_copies_are_independent():
    c = Circle((3, 2), inner_radius=1, center=(1, 1), sector=(10, 300), rotation=5, min_evals=33)
    c.properties.tag = 1
    for clone in (c.copy(), copy.copy(c), copy.deepcopy(c)):
        assert isinstance(clone, Circle) and clone == c and clone is not c and clone._id != c._id
        assert clone.min_evals == 33 and clone.properties == c.properties
        clone.radius = 9
        clone.properties.tag = 2
        assert c.radius.tolist() == pytest.approx([3, 2]) and c.properties.tag == 1
    pair = copy.deepcopy((c, c))
    assert pair[0] is pair[1]


def test_text_forms_and_svg():
    c = Circle(10, (-3, 4))
    assert repr(c) == ("Circle(radius=(10, 10), inner_radius=(0, 0), center=(-3, 4), sector=(0, 0), rotation=0, "
                       "min_evals=0)")
    assert str(c) == "Circle at (-3, 4)"
    assert repr(Circle((2.5, 2e-5), inner_radius=(1, 1e-5), sector=(0, 45.5), rotation=12, min_evals=7)) == (
        "Circle(radius=(2.5, 2e-05), inner_radius=(1, 1e-05), center=(0, 0), sector=(0, 45.5), rotation=12, "
        "min_evals=7)")
    for shape, element in [(c, "<circle"), (Circle((2, 1), rotation=30), "<ellipse"),
                           (Circle(2, inner_radius=1), "<path"), (Circle(2, sector=(0, 90)), "<path")]:
        svg = shape._repr_svg_()
        assert svg.startswith("<?xml") and svg.rstrip().endswith("</svg>") and element in svg
    assert "rotate(30.000000" in Circle((2, 1), rotation=30)._repr_svg_()


def test_to_polygon_gives_a_new_polygon():
    c = Circle(5)
    p = c.to_polygon()
    assert isinstance(p, Polygon) and p is not c.to_polygon() and p == c.to_polygon()
    assert p.properties is not c.properties
