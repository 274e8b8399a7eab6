"""A path's outline covers the flush rectangles of its own pieces at every join: bevels start at the
pieces' ends or beyond, and inner edges that meet beyond the pieces turn through the vertex."""

import math

import pytest

import veltrix
from veltrix import Path

from path_coverage import area, join_points, piece_rectangles, uncovered_area

WIDTH = 1.0
LENGTH = 10.0
ANGLES = [1, 2, 3, 6, 10, 20, 30, 45, 53, 54, 60, 80, 89, 90, 91, 120, 150, 179]
JOINS = {"mitred": -1.0, "bevel 0": 0.0, "bevel 0.5": 0.5, "bevel 1": 1.0, "round": "round"}


@pytest.mark.parametrize("join", JOINS)
@pytest.mark.parametrize("angle", ANGLES)
def test_outline_covers_its_pieces(angle, join):
    points = join_points(angle, LENGTH)
    path = Path(points[0], WIDTH).segment(points[1:], join_limit=JOINS[join])
    assert uncovered_area(piece_rectangles(points, WIDTH), [path]) < 1e-9
    # Nothing is counted twice where the pieces overlap: the area is that of the union at most
    # plus the corner the join adds beyond the pieces.
    union = area(veltrix.boolean(piece_rectangles(points, WIDTH, 0), [], "+"))
    assert union - 1e-3 < path.area() < union + WIDTH * WIDTH * 0.5 / math.tan(math.radians(angle) / 2)


def bevel_points(points, limit):
    """The outer points of the single join of a two-piece path: the outline's points away from the
    far ends and from the inner corner."""
    path = Path(points[0], WIDTH).segment(points[1:], join_limit=limit)
    (x0, y0), (x1, y1), (x2, y2) = points
    # The inner corner lies on the bisector of the two pieces, half a width from each.
    a = math.atan2(y0 - y1, x0 - x1)
    b = math.atan2(y2 - y1, x2 - x1)
    half = abs(b - a) / 2 if abs(b - a) <= math.pi else math.pi - abs(b - a) / 2
    bisector = (math.cos(a) + math.cos(b), math.sin(a) + math.sin(b))
    scale = WIDTH / 2 / math.sin(half) / math.hypot(*bisector)
    inner = (x1 + bisector[0] * scale, y1 + bisector[1] * scale)
    away = [(x0, y0), (x2, y2)]
    found = []
    for x, y in path.to_polygon().vertices.tolist():
        if min(math.dist((x, y), p) for p in away) > WIDTH and math.dist((x, y), inner) > 2e-3:
            found.append((x, y))
    return found


def outer_point(points, before, distance):
    """The point of the outer edge `distance` µm beyond the vertex along the earlier piece
    (before=True) or before it along the later one."""
    (x0, y0), (x1, y1), (x2, y2) = points
    if before:
        dx, dy = x1 - x0, y1 - y0
    else:
        dx, dy = x1 - x2, y1 - y2
    length = math.hypot(dx, dy)
    ux, uy = dx / length, dy / length
    # The corners here turn left, so the outer edge is on the right of the earlier piece and on
    # the left of the later one run backwards.
    side = 1 if before else -1
    return (x1 + ux * distance + side * uy * WIDTH / 2, y1 + uy * distance - side * ux * WIDTH / 2)


@pytest.mark.parametrize(
    "angle, limit",
    [(120, 0.5), (100, 0.5), (60, 1.0), (54, 1.0), (30, 2.0)],
)
def test_bevels_beyond_the_pieces_keep_their_points(angle, limit):
    # Measured from the inner corner, a distance of 2·limit half widths along each edge: beyond the
    # vertex when tan(turn / 2) is at most 2·limit.
    points = join_points(angle, LENGTH)
    turn = math.radians(180 - angle)
    beyond = WIDTH / 2 * (2 * limit - math.tan(turn / 2))
    assert beyond >= 0
    expected = [outer_point(points, True, beyond), outer_point(points, False, beyond)]
    found = bevel_points(points, limit)
    assert len(found) == 2
    for point in expected:
        assert min(math.dist(point, f) for f in found) < 2e-3


@pytest.mark.parametrize(
    "angle, limit",
    [(90, 0.0), (90, 0.25), (45, 1.0), (30, 0.5), (6, 1.0), (20, 0.0)],
)
def test_bevels_that_would_cut_the_pieces_start_at_their_ends(angle, limit):
    points = join_points(angle, LENGTH)
    expected = [outer_point(points, True, 0), outer_point(points, False, 0)]
    found = bevel_points(points, limit)
    assert len(found) == 2
    for point in expected:
        assert min(math.dist(point, f) for f in found) < 2e-3


def test_a_small_limit_at_a_right_angle_bevels_between_the_pieces_ends():
    corner = [(0, 0), (10, 0), (10, 10)]
    outlines = [Path((0, 0), 2).segment(corner[1:], join_limit=limit).to_polygon().vertices.tolist()
                for limit in (0, 0.25, 0.5)]
    assert outlines[0] == outlines[1] == outlines[2]
    for corner_point in ((11, 0), (10, -1)):
        assert min(math.dist(corner_point, p) for p in outlines[0]) < 1e-9


@pytest.mark.parametrize("join", JOINS)
@pytest.mark.parametrize(
    "points",
    [
        [(0, 0), (10, 0), (4, 0)],  # turns back on itself
        [(0, 0), (1, 0), (0, 0.1)],  # a hairpin whose inner edges meet before both pieces
        [(0, 0), (10, 0), (0, 0.5), (10, 1), (0, 1.5)],  # a zigzag of sharp turns
    ],
    ids=["reversal", "short hairpin", "zigzag"],
)
def test_pieces_that_overlap_are_covered_once(points, join):
    path = Path(points[0], WIDTH).segment(points[1:], join_limit=JOINS[join])
    assert uncovered_area(piece_rectangles(points, WIDTH), [path]) < 1e-9
    union = area(veltrix.boolean(piece_rectangles(points, WIDTH, 0), [], "+"))
    assert path.area() >= union - 1e-3
    # The outline is one polygon whose area is what it covers.
    assert area(veltrix.boolean([path], [], "+")) == pytest.approx(path.area(), abs=1e-6)


@pytest.mark.parametrize("limit", [0, 0.5])
def test_hairpin_of_two_micron_pieces(limit):
    # Two 1 µm pieces of width 0.1 µm turned back by a few degrees: the outline used to cover
    # 0.009 µm² of their 0.15 µm².
    points = [(0, 0), (1, 0), (0, 0.1)]
    path = Path(points[0], 0.1).segment(points[1:], join_limit=limit)
    assert uncovered_area(piece_rectangles(points, 0.1), [path]) < 1e-9
    union = area(veltrix.boolean(piece_rectangles(points, 0.1, 0), [], "+"))
    assert union - 1e-4 < path.area() < union + 0.1 * 0.1


@pytest.mark.parametrize("join", JOINS)
@pytest.mark.parametrize(
    "points, offset",
    [
        # A last piece shorter than the inner edge's reach across it at a wide join.
        ([(0, 0), (10, 0), (10.224, 0.169)], 0.0),
        # Bands off the middle of the spine, offset towards either side of sharp and wide joins.
        ([(0, 0), (10, 0), (3.572, 7.66)], 0.2),
        ([(0, 0), (10, 0), (3.572, 7.66)], -0.4),
        ([(0, 0), (10, 0), (15, 8.66)], -0.4),
        ([(0, 0), (10, 0), (0.152, 1.736)], 0.3),
    ],
    ids=["short last piece", "offset out", "offset in", "offset in, wide", "hairpin offset out"],
)
def test_short_pieces_and_offset_bands_are_covered(points, offset, join):
    path = Path(points[0], WIDTH, offset=offset).segment(points[1:], join_limit=JOINS[join])
    assert uncovered_area(piece_rectangles(points, WIDTH, offset=offset), [path]) < 1e-9
