"""Conversion of solids into the solver package's geometries and structures."""

import math

import numpy as np
import pytest
import solvane

from veltrix import Circle, ConstructiveSolid, Extruded, Polygon, Rectangle
from solid_helpers import reloaded_with_edit, unit_box

AXES = {"x": 0, "y": 1, "z": 2}


def in_3d(axis, along, face_x, face_y):
    """A 3-tuple with `along` on the extrusion axis and the face coordinates on the axes after it."""
    a = AXES[axis]
    out = [0.0, 0.0, 0.0]
    out[a], out[(a + 1) % 3], out[(a + 2) % 3] = along, face_x, face_y
    return tuple(out)


def geometry(solid):
    return solid.to_solvane().geometry


def assert_bounds(actual, expected):
    np.testing.assert_allclose(np.array(actual), np.array(expected), atol=1e-9)


# --- extruded solids: boxes ---------------------------------------------------------------------

@pytest.mark.parametrize("axis", "xyz")
def test_rectangle_becomes_a_box(medium, axis):
    face = Rectangle(center=(5, 4), size=(10, 8))
    box = geometry(Extruded(medium, face, (0, 2), (0.5, 0.5), axis))
    assert type(box) is solvane.Box
    assert box.center == pytest.approx(in_3d(axis, 1, 5, 4))
    assert box.size == pytest.approx(in_3d(axis, 2, 11, 9))


@pytest.mark.parametrize("axis", "xyz")
def test_rotated_rectangle_box_is_turned_about_the_axis_and_moved(medium, axis):
    w, h, turn = 4, 2, 30
    face = Rectangle(center=(1, 3), size=(w, h), rotation=turn)
    box = geometry(Extruded(medium, face, (-1, 1), axis=axis))
    assert type(box) is solvane.TransformedGeometry and type(box.geometry) is solvane.Box
    c, s = math.cos(math.radians(turn)), math.sin(math.radians(turn))
    hx, hy = (w * c + h * s) / 2, (w * s + h * c) / 2
    assert_bounds(box.bounds, (in_3d(axis, -1, 1 - hx, 3 - hy), in_3d(axis, 1, 1 + hx, 3 + hy)))


def test_rectangle_with_unequal_dilations_becomes_a_slab(medium):
    face = Rectangle(center=(5, 4), size=(10, 8))
    slab = geometry(Extruded(medium, face, (0, 2), (0, 0.2)))
    assert type(slab) is solvane.ComplexSlabBase
    assert slab.dilation == pytest.approx(0.2) and slab.sidewall_angle == pytest.approx(math.atan(-0.2 / 2))
    assert slab.reference_plane == "top" and slab.slab_bounds == (0, 2) and slab.axis == 2
    assert sorted(slab.vertices) == sorted([(0, 0), (10, 0), (10, 8), (0, 8)])


# --- extruded solids: cylinders -----------------------------------------------------------------

def test_circle_becomes_a_cylinder(medium):
    cylinder = geometry(Extruded(medium, Circle(radius=5, center=(1, 2)), (0, 2), (0.1, 0.1)))
    assert type(cylinder) is solvane.Cylinder
    assert cylinder.radius == pytest.approx(5.1) and cylinder.sidewall_angle == 0
    assert cylinder.center == pytest.approx((1, 2, 1)) and cylinder.length == pytest.approx(2)
    assert cylinder.axis == 2 and cylinder.reference_plane == "top"


def test_tapered_cylinder(medium):
    cylinder = geometry(Extruded(medium, Circle(radius=2), (0, 1), (0.3, 0.1), "y"))
    assert cylinder.radius == pytest.approx(2.1) and cylinder.axis == 1
    assert cylinder.sidewall_angle == pytest.approx(math.atan(0.2 / 1))


@pytest.mark.parametrize("axis", "xyz")
@pytest.mark.parametrize("rotation", [0, 90])
def test_ellipse_is_a_stretched_cylinder_in_place(medium, axis, rotation):
    face = Circle(radius=(5, 3), center=(1, 2), rotation=rotation)
    solid = geometry(Extruded(medium, face, (0, 2), axis=axis))
    assert type(solid) is solvane.TransformedGeometry and solid.geometry.radius == pytest.approx(5)
    hx, hy = (5, 3) if rotation == 0 else (3, 5)
    assert_bounds(solid.bounds, (in_3d(axis, 0, 1 - hx, 2 - hy), in_3d(axis, 2, 1 + hx, 2 + hy)))


@pytest.mark.parametrize("face", [
    Circle(radius=(5, 3)),                    # an ellipse with a dilation
    Circle(radius=5, sector=(0, 90)),         # a sector, whatever the dilations
], ids=["dilated ellipse", "sector"])
def test_other_circles_become_slabs(medium, face):
    assert type(geometry(Extruded(medium, face, (0, 1), (0.1, 0.1)))) is solvane.ComplexSlabBase


def test_rings(medium):
    closed = geometry(Extruded(medium, Circle(radius=5, inner_radius=1), (0, 1), (2, 2)))
    assert type(closed) is solvane.Cylinder and closed.radius == pytest.approx(7)
    ring = geometry(Extruded(medium, Circle(radius=5, inner_radius=2), (0, 1), (0.5, 0.25)))
    assert type(ring) is solvane.ClipOperation and ring.operation == "difference"
    outer, inner = ring.geometry_a, ring.geometry_b
    assert outer.radius == pytest.approx(5.25) and inner.radius == pytest.approx(1.75)
    assert inner.sidewall_angle == pytest.approx(-outer.sidewall_angle) and outer.sidewall_angle > 0


# --- extruded solids: slab polygons -------------------------------------------------------------

def square(x0, y0, size):
    return [(x0, y0), (x0 + size, y0), (x0 + size, y0 + size), (x0, y0 + size)]


@pytest.mark.parametrize("hole_count", [1, 3])
def test_holes_are_clipped_out(medium, hole_count):
    face = Polygon(square(0, 0, 10), [square(1 + 3 * i, 1, 2) for i in range(hole_count)])
    clip = geometry(Extruded(medium, face, (0, 1), (0.2, 0.1)))
    assert type(clip) is solvane.ClipOperation and clip.operation == "difference"
    outer = clip.geometry_a
    assert type(outer) is solvane.ComplexSlabBase and outer.dilation == pytest.approx(0.1)
    holes = [clip.geometry_b] if hole_count == 1 else list(clip.geometry_b.geometries)
    assert len(holes) == hole_count
    for hole in holes:
        assert type(hole) is solvane.ComplexSlabBase
        assert hole.dilation == pytest.approx(-outer.dilation)
        assert hole.sidewall_angle == pytest.approx(-outer.sidewall_angle) != 0


def test_axis_y_slab_takes_coordinates_in_axis_order(medium):
    # Face x runs along z and face y along x; the solver wants (x, z).
    slab = geometry(Extruded(medium, Polygon(square(0, 0, 1)[:3]), (0, 1), (0, 0.1), "y"))
    assert sorted(slab.vertices) == sorted([(0, 0), (0, 1), (1, 1)])


def test_separate_islands_become_a_group(medium):
    strip = Extruded(medium, Polygon([(0, 0), (4, 0), (4, 1), (0, 1)]), (0, 1), (0, 0.1))

    def cut_in_two(face):
        face["holes"] = [[100000, -100000, 200000, -100000, 200000, 200000, 100000, 200000]]

    group = geometry(reloaded_with_edit(strip, lambda entry: cut_in_two(entry["face"])))
    assert type(group) is solvane.GeometryGroup and len(group.geometries) == 2
    assert all(type(g) is solvane.ComplexSlabBase for g in group.geometries)


def test_empty_face_gives_an_empty_group(medium):
    group = geometry(Extruded(medium, Rectangle(center=(0, 0), size=(0, 1)), (0, 1), (0, 0.1)))
    assert type(group) is solvane.GeometryGroup and group.geometries == ()


@pytest.fixture
def slab_checks(monkeypatch):
    """Records the solver's logging level whenever a slab is built; `refuse` makes slabs fail."""
    calls = {"levels": [], "refuse": False}
    original = solvane.ComplexSlabBase._check

    def check(self):
        calls["levels"].append(solvane.config.logging.level)
        if calls["refuse"]:
            raise ValueError("refused for the test")
        original(self)

    monkeypatch.setattr(solvane.ComplexSlabBase, "_check", check)
    previous = solvane.config.logging.level
    solvane.config.logging.level = "INFO"
    yield calls
    solvane.config.logging.level = previous


def test_logging_is_quiet_while_slabs_are_built(medium, slab_checks):
    geometry(Extruded(medium, Polygon(square(0, 0, 2), [square(0.5, 0.5, 1)]), (0, 1), (0, 0.1)))
    assert slab_checks["levels"] == ["CRITICAL", "CRITICAL"]
    assert solvane.config.logging.level == "INFO"


def test_refused_slabs_fall_back_to_meshes(medium, slab_checks):
    slab_checks["refuse"] = True
    face = Polygon(square(0, 0, 2), [square(0.5, 0.5, 1)])
    mesh = geometry(Extruded(medium, face, (0, 1), (0, 0.1), "x"))
    assert slab_checks["levels"] and set(slab_checks["levels"]) == {"CRITICAL"}
    assert solvane.config.logging.level == "INFO"
    meshes = [mesh] if type(mesh) is solvane.TriangleMesh else list(mesh.geometries)
    assert meshes and all(type(m) is solvane.TriangleMesh for m in meshes)
    # The top grows by 0.1 on every side; the bottom is the face itself.
    assert_bounds(mesh.bounds, ((0, -0.1, -0.1), (1, 2.1, 2.1)))


def test_fallback_without_meshes_reports_the_tolerance(medium, slab_checks):
    slab_checks["refuse"] = True
    with pytest.raises(RuntimeError) as error:
        geometry(Extruded(medium, Polygon(square(0, 0, 2)), (1, 1), (0, 0.1)))
    assert str(error.value) == ("Error converting extruded structure to Solvane geometry. You may try changing "
                                "the default tolerance.")
    assert solvane.config.logging.level == "INFO"


def test_many_holes_are_meshed(medium, slab_checks):
    holes = [square(1 + 2 * i, 1 + 2 * j, 1) for i in range(10) for j in range(10)]
    face = Polygon(square(0, 0, 21), holes)
    assert len(face.holes) == 100
    solid = geometry(Extruded(medium, face, (0, 1), axis="y"))
    assert slab_checks["levels"] == []
    meshes = [solid] if type(solid) is solvane.TriangleMesh else list(solid.geometries)
    assert all(type(m) is solvane.TriangleMesh for m in meshes)
    assert_bounds(solid.bounds, ((0, 0, 0), (21, 1, 21)))


# --- polyhedra, structures and constructive solids ----------------------------------------------

def test_structures_carry_the_solid_medium(medium):
    e = Extruded(medium, Rectangle(center=(0, 0), size=(1, 1)), (0, 1))
    structure = e.to_solvane()
    assert type(structure) is solvane.Structure and structure.medium == medium
    e.medium = solvane.ConstantMedium(permittivity=9)
    assert e.to_solvane().medium.permittivity == 9
    e.medium = "not a medium"
    with pytest.raises(TypeError):
        e.to_solvane()


@pytest.fixture
def cubes(medium):
    """a at the origin, b overlapping it, c touching b's face, far away from a."""
    return (unit_box(medium), unit_box(medium, origin=(0.5, 0.5, 0.5)), unit_box(medium, origin=(1.5, 0, 0)))


def test_difference_is_a_clip_of_the_two_geometries(cubes):
    a, b, _ = cubes
    clip = geometry(a - b)
    assert type(clip) is solvane.ClipOperation and clip.operation == "difference"
    assert clip.geometry_a == geometry(a) and clip.geometry_b == geometry(b)


def test_union_is_a_group_never_a_clip(cubes):
    a, b, c = cubes
    for solid in (a + b, ConstructiveSolid(a, b, "+"), ConstructiveSolid([a, b], [b, c], "+")):
        group = geometry(solid)
        assert type(group) is solvane.GeometryGroup
        assert all(type(g) is solvane.TriangleMesh for g in group.geometries)
    assert len(geometry(ConstructiveSolid([a, b], [b, c], "+")).geometries) == 3


def test_group_order_does_not_depend_on_construction_order(cubes):
    a, b, c = cubes
    assert geometry(a + b + c) == geometry(c + a + b) == geometry(b + c + a)


def test_intersections_need_overlapping_boxes(cubes, medium):
    a, b, c = cubes
    meet = geometry(a * b)
    assert type(meet) is solvane.ClipOperation and meet.operation == "intersection"
    touching = geometry(b * c)  # c's face at x = 1.5 lies inside b's range [0.5, 1.5]
    assert touching.operation == "intersection"
    with pytest.raises(RuntimeError, match=r"^Empty ConstructiveSolid cannot be converted to a Solvane geometry\.$"):
        geometry(unit_box(medium, origin=(5, 5, 5)) * a)


@pytest.mark.parametrize("operand1, operand2, operation, result", [
    ([], ["a"], "^", "a"),
    ([], ["a"], "+", "a"),
    (["a"], [], "-", "a"),
    (["a"], [], "^", "a"),
    ([], ["a"], "-", None),
    ([], ["a"], "*", None),
    (["a"], [], "*", None),
])
def test_solids_with_one_empty_operand(cubes, operand1, operand2, operation, result):
    a = cubes[0]
    solid = ConstructiveSolid([a for _ in operand1], [a for _ in operand2], operation)
    if result is None:
        with pytest.raises(RuntimeError, match="^Empty ConstructiveSolid"):
            geometry(solid)
    else:
        assert geometry(solid) == geometry(a)


def test_nested_solids_and_symmetric_difference(cubes, medium):
    a, b, c = cubes
    face = Rectangle(center=(0.5, 0.5), size=(1, 1))
    e = Extruded(medium, face, (0, 1))
    solid = ((a + e) - b) ^ c
    clip = geometry(solid)
    assert clip.operation == "symmetric_difference" and clip.geometry_b == geometry(c)
    inner = clip.geometry_a
    assert inner.operation == "difference" and inner.geometry_b == geometry(b)
    assert {type(g).__name__ for g in inner.geometry_a.geometries} == {"Box", "TriangleMesh"}


def test_deepest_nesting_converts_and_deeper_is_refused(medium):
    solid = unit_box(medium)
    for _ in range(400):
        solid = ConstructiveSolid(solid, [], "-")
    # Subtracting nothing leaves the box at every level.
    assert geometry(solid) == geometry(unit_box(medium))
    with pytest.raises(RuntimeError, match="nested at most 400 levels"):
        ConstructiveSolid(solid, [], "-")
