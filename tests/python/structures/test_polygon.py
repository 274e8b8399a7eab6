"""The Polygon type and the methods shared by planar structures."""

import copy
import math

import numpy as np
import pytest

import veltrix
from veltrix import Polygon, Properties

SQUARE = [(0, 0), (2, 0), (2, 2), (0, 2)]


def test_vertices_keep_order_and_clockwise_is_reversed():
    ccw = [(0, 0), (1, 0), (1, 1.5), (0, 1)]
    np.testing.assert_allclose(Polygon(ccw).vertices, ccw)
    # A clockwise ring is reversed in place: its last vertex comes first.
    np.testing.assert_allclose(Polygon(ccw[::-1]).vertices, ccw)
    assert Polygon(ccw[::-1]).area() == pytest.approx(1.25)


@pytest.mark.parametrize(
    "points, expected",
    [
        ([(0, 0), (1, 0), (1, 1), (0, 1), (0, 0)], [[0, 0], [1, 0], [1, 1], [0, 1]]),
        ([(0, 0), (1, 0), (1, 0), (1, 1), (0, 1)], [[0, 0], [1, 0], [1, 1], [0, 1]]),
        ([(0.0005, 0), (1, 0), (1, 1), (0, 1)], [[0.001, 0], [1, 0], [1, 1], [0, 1]]),
        ([(-0.0005, 0), (1, 0), (1, 1), (0, 1)], [[0, 0], [1, 0], [1, 1], [0, 1]]),
        ([(0.00049, 0), (1, 0), (1, 1), (0, 1)], [[0, 0], [1, 0], [1, 1], [0, 1]]),
    ],
)
def test_snapping_and_cleanup(points, expected):
    assert Polygon(points).vertices.tolist() == expected


@pytest.mark.parametrize(
    "vertices, holes",
    [
        ([(0, 0), (1, 0), (2, 0)], None),
        ([(0, 0), (1, 0)], None),
        (SQUARE, [[(-1, -1), (3, -1), (3, 3), (-1, 3)]]),
        (SQUARE, [[(1, -1), (1.5, -1), (1.5, 3), (1, 3)]]),  # splits the square in two
    ],
)
def test_invalid_polygons(vertices, holes):
    with pytest.raises(RuntimeError, match="Created polygon is invalid."):
        Polygon(vertices, holes)


def test_holes_are_subtracted_from_the_outline():
    # A hole crossing the boundary reshapes the outline; overlapping holes merge.
    notched = Polygon(SQUARE, [[(1, 1), (3, 1), (3, 1.5), (1, 1.5)]])
    assert notched.holes == () and notched.area() == pytest.approx(3.5)
    merged = Polygon(SQUARE, [[(0.5, 0.5), (1.5, 0.5), (1.5, 1.5), (0.5, 1.5)],
                              [(1, 0.5), (1.6, 0.5), (1.6, 1.5), (1, 1.5)]])
    assert len(merged.holes) == 1 and merged.area() == pytest.approx(4 - 1.1)


def test_hole_arguments():
    assert Polygon(SQUARE, holes=None) == Polygon(SQUARE, holes=[]) == Polygon(SQUARE)
    assert Polygon(SQUARE).holes == ()
    with pytest.raises(TypeError, match="'holes' must be a sequence type object."):
        Polygon(SQUARE, holes=5)
    with pytest.raises(RuntimeError, match=r"Error parsing item 'holes\[0\]'."):
        Polygon(SQUARE, holes=[5])
    framed = Polygon(SQUARE, holes=[[(0.5, 0.5), (1.5, 0.5), (1.5, 1.5), (0.5, 1.5)]])
    assert len(framed.holes) == 1 and framed.holes[0].shape == (4, 2)
    assert framed.area() == pytest.approx(3.0)


def test_numpy_input_and_nonfinite_coordinates():
    assert Polygon(np.array(SQUARE, dtype=np.int32)).area() == pytest.approx(4.0)
    with pytest.raises(ValueError):
        Polygon([(0, 0), (math.nan, 0), (1, 1)])
    with pytest.raises(OverflowError):
        Polygon([(0, 0), (1e20, 0), (1, 1)])


def test_failed_assignments_leave_the_polygon_unchanged():
    p = Polygon(SQUARE, holes=[[(0.5, 0.5), (1.5, 0.5), (1.5, 1.5), (0.5, 1.5)]])
    before = (p.vertices.tolist(), [h.tolist() for h in p.holes])
    with pytest.raises(RuntimeError, match="Polygon is invalid."):
        p.vertices = [(0, 0.75), (2, 0.75), (2, 1.25), (0, 1.25)]  # the hole would split it in two
    with pytest.raises(TypeError, match="'vertices' cannot be 'None'."):
        p.vertices = None
    with pytest.raises(RuntimeError, match="Polygon is invalid."):
        p.holes = [[(1, -1), (1.2, -1), (1.2, 3), (1, 3)]]  # splits the outline
    assert (p.vertices.tolist(), [h.tolist() for h in p.holes]) == before
    p.holes = None
    assert p.holes == ()
    p.holes = [[(0.5, 0.5), (1.5, 0.5), (1.5, 1.5), (0.5, 1.5)]]
    del p.holes
    assert p.holes == ()


def test_measures_and_bounds():
    triangle = Polygon([(0, 1), (1, 2), (3, -1)])
    low, high = triangle.bounds()
    assert low.dtype == np.float64 and low.shape == (2,)
    assert low.tolist() == pytest.approx([0.0, -1.0]) and high.tolist() == pytest.approx([3.0, 2.0])
    rectangle = Polygon([(0, 0), (2, 0), (2, 1), (0, 1)])
    assert rectangle.area() == 2.0 and rectangle.perimeter() == 6.0
    assert (rectangle.x_min, rectangle.y_min, rectangle.x_max, rectangle.y_max) == (0, 0, 2, 1)
    assert (rectangle.x_mid, rectangle.y_mid) == (1, 0.5)


def test_bound_setters_move_without_resizing():
    p = Polygon([(1, 0), (3, 0), (3, 1), (1, 1)])
    p.x_min = 10
    assert (p.x_min, p.x_max, p.y_min) == (10, 12, 0)
    p.x_max = p.x_max
    assert p.x_min == 10
    p.y_mid = 5
    assert (p.y_min, p.y_max) == (4.5, 5.5)
    with pytest.raises(TypeError, match="'x_min' must be a number."):
        p.x_min = "a"
    with pytest.raises(TypeError):
        p.x_min = 1j
    assert p.x_min == 10


def test_transforms_return_self_and_chain():
    p = Polygon([(0, 0), (1, 0), (1, 1), (0, 1)])
    assert p.translate((1, 0)).rotate(90) is p
    assert sorted(map(tuple, p.vertices.tolist())) == sorted([(0, 1), (0, 2), (-1, 2), (-1, 1)])
    assert p.transform() is p
    q = Polygon([(0, 0), (1, 0), (1, 1), (0, 1)]).rotate(90, center=(1, 1))
    assert sorted(map(tuple, q.vertices.tolist())) == sorted([(2, 0), (2, 1), (1, 1), (1, 0)])
    with pytest.raises(TypeError, match="'translation' cannot be 'None'."):
        p.translate(None)
    with pytest.raises(TypeError):
        p.rotate()
    with pytest.raises(TypeError):
        p.scale()


def test_mirror_defaults():
    p = Polygon([(0, 1), (1, 1), (1, 2), (0, 2)])
    p.mirror()
    assert sorted(map(tuple, p.vertices.tolist())) == sorted([(0, -1), (1, -1), (1, -2), (0, -2)])
    with pytest.raises(TypeError, match="'axis_endpoint' cannot be 'None'."):
        p.mirror(axis_endpoint=None)
    q = Polygon([(0, 0), (1, 0), (1, 1), (0, 1)]).mirror(axis_endpoint=(0, 1))
    assert sorted(map(tuple, q.vertices.tolist())) == sorted([(0, 0), (-1, 0), (-1, 1), (0, 1)])


def test_nonfinite_transform_is_an_error_and_changes_nothing():
    p = Polygon(SQUARE)
    with pytest.raises(RuntimeError):
        p.rotate(math.nan)
    with pytest.raises(RuntimeError):
        p.scale(math.inf)
    assert p.vertices.tolist() == [list(v) for v in SQUARE]


def test_fillet_and_collinear():
    assert Polygon([(0, 0), (1, 0), (2, 0), (2, 2), (0, 2)]).remove_collinear().vertices.tolist() == [
        [0, 0], [2, 0], [2, 2], [0, 2]]
    tri = Polygon([(0, 0), (2, 0), (0, 2)])
    assert tri.remove_collinear().vertices.shape == (3, 2)
    for radius in (0, -1):
        p = Polygon(SQUARE)
        assert p.fillet(radius) is p and p.vertices.shape == (4, 2)
    rounded = Polygon(SQUARE).fillet(0.5)
    assert rounded.vertices.shape[0] > 4
    assert rounded.area() < 4.0


def test_equality_and_copies():
    p = Polygon(SQUARE)
    shifted = Polygon(SQUARE[1:] + SQUARE[:1])
    assert p == Polygon(SQUARE) and p != shifted
    assert p.__eq__(5) is NotImplemented
    with pytest.raises(TypeError):
        hash(p)
    p.properties.name = "square"
    for clone in (p.copy(), copy.copy(p), copy.deepcopy(p), p.to_polygon()):
        assert clone == p and clone is not p and clone._id != p._id
    c = p.copy()
    assert c.properties == p.properties and c.properties is not p.properties
    c.translate((1, 0))
    assert p.vertices.tolist() == [list(v) for v in SQUARE]
    pair = copy.deepcopy([p, p])
    assert pair[0] is pair[1]


def test_text_forms_and_svg():
    t = Polygon([(0, 0), (1, 0), (0, 1)])
    assert repr(t) == "Polygon(vertices=[(0, 0), (1, 0), (0, 1)], holes=[])"
    assert str(Polygon(SQUARE, [[(0.5, 0.5), (1, 0.5), (1, 1)]])) == "Polygon with 4 vertices and 1 holes"
    svg = t._repr_svg_()
    assert "<svg" in svg and svg.rstrip().endswith("</svg>")


def test_gds_property():
    p = Polygon(SQUARE)
    assert p.add_gds_property(1, "a") is None
    p.add_gds_property(1, "b")
    assert p.properties["S_GDS_PROPERTY"] == ((1, b"a"), (1, b"b"))


def test_uninitialised_polygon():
    p = Polygon.__new__(Polygon)
    with pytest.raises(RuntimeError):
        p.area()
    with pytest.raises(RuntimeError):
        p.vertices


def test_polygons_round_trip_through_files(tmp_path):
    p = Polygon(SQUARE, holes=[[(0.5, 0.5), (1.5, 0.5), (1.5, 1.5), (0.5, 1.5)]])
    p.properties.tag = 3
    path = tmp_path / "p.vxf"
    veltrix.write_vxf(path, p, {"shape": p})
    loaded = veltrix.load_full_vxf(path)
    assert loaded[0] == p and loaded[0].properties == p.properties
    assert loaded[1]["shape"] is loaded[0]
