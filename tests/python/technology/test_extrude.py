"""ExtrusionSpec.extrude end to end: the structures it takes, its keywords and their errors, straight
walls as Extruded solids, sloped walls as closed polyhedra whose volumes match the frustum formula,
the medium chosen by the classification, and warnings and errors of the extrusion."""

import inspect
import math
import warnings

import numpy as np
import pytest
import solvane

from veltrix import (Circle, Extruded, ExtrusionSpec, MaskSpec, Path, Polygon, Polyhedron, Rectangle, config)

KEYWORD_ERROR = "'extrude()' expects only 'extrusion_tolerance' and 'classification' keyword arguments."
CLASSIFICATION_ERROR = "Argument 'classification' must be one of 'electrical' or 'optical'."
TWISTED_WARNING = "Path outline does not form a valid polygon; the path is treated as empty."


@pytest.fixture
def medium():
    return solvane.ConstantMedium(permittivity=2.25)


@pytest.fixture
def other_medium():
    return solvane.ConstantMedium(permittivity=12.0)


@pytest.fixture(autouse=True)
def restored_config():
    saved = config.grid, config.tolerance
    yield
    config.grid, config.tolerance = saved


def square(x, y, side):
    return Rectangle((x, y), (x + side, y + side))


def framed_square():
    """A 10 µm square with a centred 4 µm square hole."""
    return Polygon([(0, 0), (10, 0), (10, 10), (0, 10)], holes=[[(3, 3), (7, 3), (7, 7), (3, 7)]])


def twisted_path():
    # Its edges cross half way: no polygon describes it, and its outline warns.
    return Path((0, 0), 0).segment((10, 0), width=(1, -1, "linear"))


def volume(solid):
    """Signed volume of a triangle mesh by the divergence theorem (positive for outward faces)."""
    vertices = np.asarray(solid.vertices, dtype=float)
    triangles = np.asarray(solid.triangles)
    a, b, c = (vertices[triangles[:, i]] for i in range(3))
    return float(np.einsum("ij,ij->i", a, np.cross(b, c)).sum() / 6)


def is_closed(solid):
    """Every edge is used once in each direction: a closed, consistently oriented surface."""
    edges = {}
    for triangle in np.asarray(solid.triangles):
        for i in range(3):
            edge = (int(triangle[i]), int(triangle[(i + 1) % 3]))
            edges[edge] = edges.get(edge, 0) + 1
    return all(count == 1 for count in edges.values()) and all((b, a) in edges for a, b in edges)


def frustum(bottom_side, top_side, height):
    """Volume between two parallel squares joined by plane faces."""
    return height / 3 * (bottom_side**2 + top_side**2 + bottom_side * top_side)


def side_offset(angle, reference, z):
    """How far walls at `angle` move outward at height `z` (on the grid, as the solids are made)."""
    offset = math.tan(math.radians(angle)) * (reference - z)
    return round(offset / config.grid) * config.grid


def extrude_or_fail(spec, *args, **kwargs):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        return spec.extrude(*args, **kwargs)


# --- what extrude takes ---------------------------------------------------------------------------

def test_signature():
    assert ExtrusionSpec.extrude.__text_signature__ == (
        "(self, *structures, extrusion_tolerance=0, classification='optical')")
    assert str(inspect.signature(ExtrusionSpec.extrude)) == (
        "(self, *structures, extrusion_tolerance=0, classification='optical')")


def test_structure_directly_or_through_an_iterator(medium):
    spec = ExtrusionSpec(None, medium, (0, 0.25))
    rectangle = Rectangle((0, 0), (2, 1))
    direct = extrude_or_fail(spec, rectangle)
    assert len(direct) == 1 and isinstance(direct[0], Extruded)
    assert extrude_or_fail(spec, iter([rectangle])) == direct
    assert extrude_or_fail(spec, (r for r in [rectangle])) == direct


def test_lists_and_tuples_are_not_iterators(medium):
    spec = ExtrusionSpec(None, medium, (0, 0.25))
    rectangle = Rectangle((0, 0), (2, 1))
    with pytest.raises(TypeError, match=r"^Argument 0 is not a planar structure\.$"):
        spec.extrude([rectangle])
    with pytest.raises(TypeError, match=r"^Argument 2 is not a planar structure\.$"):
        spec.extrude(rectangle, iter([rectangle]), (rectangle,))
    with pytest.raises(TypeError, match=r"^Argument 0 is not a planar structure\.$"):
        spec.extrude(MaskSpec((1, 0)))


def test_iterator_items_must_be_structures(medium):
    spec = ExtrusionSpec(None, medium, (0, 0.25))
    with pytest.raises(TypeError, match=r"^Object is not a planar structure\.$"):
        spec.extrude(iter([Rectangle((0, 0), (1, 1)), 5]))

    def failing():
        yield Rectangle((0, 0), (1, 1))
        raise KeyError("from the iterator")

    with pytest.raises(KeyError, match="from the iterator"):
        spec.extrude(failing())


def test_no_structures(medium):
    assert ExtrusionSpec(None, medium, (0, 1), 30).extrude() == []
    assert ExtrusionSpec(None, medium, (0, 1)).extrude(iter([])) == []


def test_every_planar_kind(medium):
    spec = ExtrusionSpec(None, medium, (0, 1))
    structures = [Rectangle((0, 0), (1, 1)), Circle(1, (5, 0)), framed_square().translate((20, 0)),
                  Path((0, 10), 1).segment((5, 10))]
    solids = extrude_or_fail(spec, *structures)
    assert len(solids) == 4
    faces = sorted(solid.face.area() for solid in solids)
    assert faces == pytest.approx(sorted(s.to_polygon().area() for s in structures))


def test_the_mask_is_not_applied(medium):
    # Every structure is extruded whole, without the mask's layers or dilation.
    masked = ExtrusionSpec(MaskSpec((7, 0)) ** 0.5, medium, (0, 1))
    plain = ExtrusionSpec(None, medium, (0, 1))
    structure = framed_square()
    assert extrude_or_fail(masked, structure) == extrude_or_fail(plain, structure)


# --- keywords -------------------------------------------------------------------------------------

@pytest.mark.parametrize("kwargs, error, message", [
    ({"classification": 1}, TypeError, "Argument 'classification' must be a string."),
    ({"classification": None}, TypeError, "Argument 'classification' must be a string."),
    ({"classification": "thermal"}, ValueError, CLASSIFICATION_ERROR),
    ({"classification": "Optical"}, ValueError, CLASSIFICATION_ERROR),
    ({"tolerance": 0.1}, TypeError, KEYWORD_ERROR),
    ({"structures": []}, TypeError, KEYWORD_ERROR),
    ({"classification": "optical", "extrusion_tolerance": 0.1, "x": 1}, TypeError, KEYWORD_ERROR),
    # The two known keywords are checked first.
    ({"classification": 1, "x": 1}, TypeError, "Argument 'classification' must be a string."),
    ({"classification": "x", "x": 1}, ValueError, CLASSIFICATION_ERROR),
    ({"extrusion_tolerance": float("nan"), "x": 1}, ValueError, "Lengths and coordinates must be finite numbers."),
])
def test_keyword_errors(medium, kwargs, error, message):
    spec = ExtrusionSpec(None, medium, (0, 1))
    with pytest.raises(error) as raised:
        spec.extrude(Rectangle((0, 0), (1, 1)), **kwargs)
    assert str(raised.value) == message
    # Keywords are read before the structures.
    with pytest.raises(error):
        spec.extrude(5, **kwargs)


def test_tolerance_type_error(medium):
    with pytest.raises(TypeError):
        ExtrusionSpec(None, medium, (0, 1)).extrude(extrusion_tolerance="0.1")


def test_classification_chooses_the_medium(medium, other_medium):
    rectangle = Rectangle((0, 0), (1, 1))
    both = ExtrusionSpec(None, {"optical": medium, "electrical": other_medium}, (0, 1))
    (optical,) = both.extrude(rectangle)
    (electrical,) = both.extrude(rectangle, classification="electrical")
    assert optical.medium is medium and electrical.medium is other_medium
    assert both.extrude(rectangle, classification="optical") == [optical]
    # The optical medium stands in for a missing electrical one.
    (fallback,) = ExtrusionSpec(None, medium, (0, 1)).extrude(rectangle, classification="electrical")
    assert fallback.medium is medium
    # No medium for the classification: nothing is made, and nothing is said.
    only_electrical = ExtrusionSpec(None, {"electrical": other_medium}, (0, 1))
    assert extrude_or_fail(only_electrical, rectangle) == []
    assert extrude_or_fail(only_electrical, rectangle, classification="electrical")[0].medium is other_medium


# --- straight walls -------------------------------------------------------------------------------

@pytest.mark.parametrize("angle", [0, 1e-9, -1e-9])
def test_straight_walls_are_extruded_faces(medium, angle):
    spec = ExtrusionSpec(None, medium, (-0.5, 1.5), angle)
    solids = extrude_or_fail(spec, square(20, 0, 2), framed_square())
    assert [type(s) for s in solids] == [Extruded, Extruded]
    for solid in solids:
        assert list(solid.limits) == pytest.approx([-0.5, 1.5])
        assert solid.medium is medium
    faces = sorted((solid.face for solid in solids), key=lambda face: face.area())
    assert faces[0].area() == pytest.approx(4)
    assert faces[1].area() == pytest.approx(100 - 16)
    assert len(faces[1].holes) == 1


def test_slope_below_one_grid_step_keeps_straight_walls_at_the_middle(medium):
    # tan(angle) × 1 µm is a third of a grid step: straight walls, offset as at the middle height.
    angle = math.degrees(math.atan(config.grid / 3))
    (solid,) = extrude_or_fail(ExtrusionSpec(None, medium, (0, 1), angle, "bottom"), square(0, 0, 2))
    assert isinstance(solid, Extruded)
    assert solid.face.area() == pytest.approx(4)


# --- sloped walls ---------------------------------------------------------------------------------

@pytest.mark.parametrize("angle", [10, -10, 25])
@pytest.mark.parametrize("reference", ["top", "middle", "bottom", 0.3])
def test_sloped_walls_are_closed_polyhedra_of_the_frustum_volume(medium, angle, reference):
    bottom, top = 0.0, 1.0
    spec = ExtrusionSpec(None, medium, (bottom, top), angle, reference)
    height = {"top": top, "middle": (bottom + top) / 2, "bottom": bottom}.get(reference, reference)
    d_bottom, d_top = side_offset(angle, height, bottom), side_offset(angle, height, top)

    solids = extrude_or_fail(spec, square(20, 0, 2), framed_square())
    assert len(solids) == 2
    for solid in solids:
        assert isinstance(solid, Polyhedron)
        assert solid.medium is medium
        assert is_closed(solid)
        z = np.asarray(solid.vertices)[:, 2]
        assert z.min() == pytest.approx(bottom) and z.max() == pytest.approx(top)
    small, framed = sorted(solids, key=volume)

    assert volume(small) == pytest.approx(frustum(2 + 2 * d_bottom, 2 + 2 * d_top, top - bottom), rel=1e-9)
    # The hole moves the other way: the frame is a frustum less an upside-down one.
    expected = (frustum(10 + 2 * d_bottom, 10 + 2 * d_top, top - bottom)
                - frustum(4 - 2 * d_bottom, 4 - 2 * d_top, top - bottom))
    assert volume(framed) == pytest.approx(expected, rel=1e-9)


def test_sloped_walls_span_the_limits(medium):
    spec = ExtrusionSpec(None, medium, (-0.3, 0.7), 20, "top")
    (solid,) = extrude_or_fail(spec, square(0, 0, 2))
    vertices = np.asarray(solid.vertices)
    d = side_offset(20, 0.7, -0.3)
    bottom = vertices[np.isclose(vertices[:, 2], -0.3)]
    assert bottom[:, 0].min() == pytest.approx(-d) and bottom[:, 0].max() == pytest.approx(2 + d)
    top = vertices[np.isclose(vertices[:, 2], 0.7)]
    assert top[:, 0].min() == pytest.approx(0) and top[:, 0].max() == pytest.approx(2)


def closing_hole_volume(angle):
    """The frame of `framed_square` between 0 and 1 µm, walls at `angle` about the top: the hole
    closes where the walls have moved 2 µm."""
    slope = math.tan(math.radians(angle))
    d_bottom = side_offset(angle, 1, 0)
    closed_below = 1 - 2 / slope
    return frustum(10 + 2 * d_bottom, 10, 1) - frustum(0, 4, 1 - closed_below)


@pytest.mark.parametrize("tolerance", [0.01, 0.001, 0.0001])
def test_hole_closing_within_the_limits(medium, tolerance):
    angle = 70
    spec = ExtrusionSpec(None, medium, (0, 1), angle, "top")
    solids = extrude_or_fail(spec, framed_square(), extrusion_tolerance=tolerance)
    # A solid below the height where the hole closes, one above.
    assert len(solids) == 2 and all(isinstance(s, Polyhedron) and is_closed(s) for s in solids)
    total = sum(volume(s) for s in solids)
    # The height of the change is found within the tolerance, the walls are on the grid: the volume
    # is off by at most the walls' extent times how far they may stand off.
    perimeter = 4 * (10 + 2 * side_offset(angle, 1, 0)) + 4 * 4
    bound = perimeter * (math.tan(math.radians(angle)) * tolerance + config.grid)
    assert abs(total - closing_hole_volume(angle)) <= bound


def test_default_tolerance_is_the_configured_one(medium):
    spec = ExtrusionSpec(None, medium, (0, 1), 70, "top")
    config.tolerance = 0.002
    default = spec.extrude(framed_square())
    for tolerance in (0.002, 0, -1):
        assert spec.extrude(framed_square(), extrusion_tolerance=tolerance) == default


# --- errors and warnings --------------------------------------------------------------------------

@pytest.mark.parametrize("angle", [float("nan"), float("inf"), 90])
def test_angles_without_finite_offsets_are_errors(medium, angle):
    spec = ExtrusionSpec(None, medium, (0, 1), angle, "bottom")
    with pytest.raises(RuntimeError, match=r"^Sidewall angle .* gives side offsets beyond the coordinate range\.$"):
        spec.extrude(square(0, 0, 1))
    # Without structures there is nothing to offset.
    assert spec.extrude() == []


def test_warnings_of_the_outlines(medium):
    spec = ExtrusionSpec(None, medium, (0, 1))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        solids = spec.extrude(twisted_path(), square(0, 0, 1))
    assert len(solids) == 1
    # One error collector serves the call: reported after each structure and after the extrusion.
    assert [(w.category, str(w.message)) for w in caught] == [(RuntimeWarning, TWISTED_WARNING)] * 3


def test_warnings_as_errors_stop_the_call(medium):
    spec = ExtrusionSpec(None, medium, (0, 1))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeWarning, match=TWISTED_WARNING):
            spec.extrude(square(0, 0, 1), twisted_path())
