"""Module functions on polygon sets: boolean, offset, heal, envelope."""

import pytest

import veltrix
from veltrix import Circle, Label, Polygon, Rectangle


def square(x0, y0, size):
    return Polygon([(x0, y0), (x0 + size, y0), (x0 + size, y0 + size), (x0, y0 + size)])


def shoelace(points):
    return abs(sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]))) / 2


def total_area(polygons):
    return sum(p.area() for p in polygons)


@pytest.mark.parametrize("operation", ["", "++", "x", "union"])
def test_operation_codes(operation):
    with pytest.raises(ValueError, match="Argument 'operation' must be one of"):
        veltrix.boolean(square(0, 0, 1), square(0, 0, 1), operation)


def test_boolean_invariants():
    a, b = square(0, 0, 2), square(1, 1, 2)
    union = veltrix.boolean(a, b, "+")
    both = veltrix.boolean(a, b, "*")
    only_a = veltrix.boolean(a, b, "-")
    either = veltrix.boolean([a], [b], "^")
    assert total_area(union) == pytest.approx(a.area() + b.area() - total_area(both))
    assert total_area(both) == pytest.approx(1.0)
    assert total_area(only_a) == pytest.approx(3.0)
    assert total_area(either) == pytest.approx(total_area(union) - total_area(both))
    assert all(isinstance(p, Polygon) for p in union)


def test_ring_minus_cross_gives_four_pieces():
    ring = Polygon([(-3, -3), (3, -3), (3, 3), (-3, 3)], holes=[[(-2, -2), (2, -2), (2, 2), (-2, 2)]])
    cross = [Polygon([(-0.5, -4), (0.5, -4), (0.5, 4), (-0.5, 4)]), Polygon([(-4, -0.5), (4, -0.5), (4, 0.5), (-4, 0.5)])]
    assert len(veltrix.boolean(ring, cross, "-")) == 4
    assert len(veltrix.boolean(ring, cross, "+")) == 1


def test_operand_errors_and_empty_operands():
    with pytest.raises(TypeError, match="'operand1' must be an instance of Polygon, Path, Reference, Component"):
        veltrix.boolean(5, square(0, 0, 1), "+")
    with pytest.raises(TypeError, match="'operand2' cannot be 'None'."):
        veltrix.boolean(square(0, 0, 1), None, "+")
    with pytest.raises(TypeError, match="'operand1' must be an instance"):
        veltrix.boolean([square(0, 0, 1), "x"], [], "+")
    assert veltrix.boolean([], [], "+") == []
    assert total_area(veltrix.boolean(square(0, 0, 1), [], "+")) == pytest.approx(1.0)


def test_offset_and_trimming():
    grown = veltrix.offset(square(0, 0, 2), 0.5)
    assert len(grown) == 1
    low, high = grown[0].bounds()
    assert low.tolist() == pytest.approx([-0.5, -0.5]) and high.tolist() == pytest.approx([2.5, 2.5])
    trimmed = veltrix.offset(square(0, 0, 2), 0.5, trim_x_min=True)[0]
    assert trimmed.x_min == pytest.approx(0) and trimmed.x_max == pytest.approx(2.5)
    # A negative distance ignores the trim flags.
    shrunk = veltrix.offset(square(0, 0, 2), -0.5, trim_x_min=True)[0]
    assert shrunk.x_min == pytest.approx(0.5)
    assert veltrix.offset(square(0, 0, 2), -1.5) == []
    rounded = veltrix.offset(square(0, 0, 2), 0.5, round_joins=True)[0]
    assert rounded.area() < grown[0].area()


def test_heal():
    notched = veltrix.boolean(square(0, 0, 4), Polygon([(1.9, 3.9), (2.1, 3.9), (2.1, 5), (1.9, 5)]), "-")
    healed = veltrix.heal(notched, 0.5)
    assert len(healed) == 1 and healed[0].area() == pytest.approx(16.0)
    union = veltrix.heal([square(0, 0, 1), square(0.5, 0, 1)], 0)
    assert len(union) == 1 and union[0].area() == pytest.approx(1.5)


def test_envelope():
    parts = [square(0, 0, 1), square(3, 2, 1)]
    hull = veltrix.envelope(parts)
    assert isinstance(hull, Polygon)
    assert hull.area() == pytest.approx(shoelace([(0, 0), (1, 0), (4, 2), (4, 3), (3, 3), (0, 1)]))
    box = veltrix.envelope(parts, use_box=True)
    assert isinstance(box, Rectangle) and box.rotation == 0
    assert (box.x_min, box.y_min, box.x_max, box.y_max) == pytest.approx((0, 0, 4, 3))
    same = veltrix.envelope(parts, use_box=True, round_joins=True)
    assert isinstance(same, Polygon)
    assert (same.x_min, same.y_min, same.x_max, same.y_max) == pytest.approx((0, 0, 4, 3))
    trimmed = veltrix.envelope(parts, offset=0.5, trim_x_min=True, trim_x_max=True, trim_y_min=True,
                               trim_y_max=True, use_box=True)
    assert isinstance(trimmed, Rectangle)
    assert (trimmed.x_min, trimmed.y_min, trimmed.x_max, trimmed.y_max) == pytest.approx((0, 0, 4, 3))
    grown = veltrix.envelope(parts, offset=0.5, use_box=True)
    assert isinstance(grown, Rectangle)
    assert (grown.x_min, grown.y_min, grown.x_max, grown.y_max) == pytest.approx((-0.5, -0.5, 4.5, 3.5))
    one_side = veltrix.envelope(parts, offset=0.5, trim_y_max=True, use_box=True)
    assert (one_side.y_min, one_side.y_max) == pytest.approx((-0.5, 3))
    rounded = veltrix.envelope(parts, offset=0.5, use_box=True, round_joins=True)
    assert isinstance(rounded, Polygon) and rounded.area() < grown.area()
    with pytest.raises(RuntimeError, match="No valid operands found."):
        veltrix.envelope([])
    with pytest.raises(ValueError, match="The envelope 'offset' cannot be negative."):
        veltrix.envelope(parts, offset=-1)


def test_rectangles_and_circles_are_operands():
    rectangle = Rectangle((0, 0), (4, 2))
    disk = Circle(1, center=(4, 1))
    union = veltrix.boolean(rectangle, disk, "+")
    both = veltrix.boolean([rectangle], [disk], "*")
    outline_area = disk.to_polygon().area()
    assert len(union) == 1 and len(both) == 1
    assert total_area(union) == pytest.approx(8 + outline_area - total_area(both), rel=1e-4)
    assert total_area(both) == pytest.approx(outline_area / 2, rel=1e-2)
    assert total_area(veltrix.offset(Rectangle((0, 0), (2, 2), rotation=45), 0.5)) > 4
    box = veltrix.envelope([disk, rectangle], use_box=True)
    assert isinstance(box, Rectangle)
    assert (box.x_min, box.y_min, box.x_max, box.y_max) == pytest.approx((0, 0, 5, 2), abs=1e-3)
    with pytest.raises(TypeError, match="'operand' must be an instance of Polygon"):
        veltrix.heal([rectangle, Label("x")], 0.1)


def test_ring_circle_minus_cross_gives_four_pieces():
    ring = Circle(3, inner_radius=2)
    cross = [Rectangle(center=(0, 0), size=(1, 8)), Rectangle(center=(0, 0), size=(8, 1))]
    assert len(veltrix.boolean(ring, cross, "-")) == 4
    assert len(veltrix.boolean(ring, cross, "+")) == 1
