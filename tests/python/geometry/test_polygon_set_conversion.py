"""Operands read into the kernels and results made into polygons: the same objects as the public
constructor makes from the same points, on every kernel thread count."""

import random

import numpy as np
import pytest

import veltrix
from veltrix import Circle, Polygon, Rectangle, config
from veltrix.extension import _kernel_threads


@pytest.fixture(params=[1, 8], ids=["1 thread", "8 threads"])
def threads(request):
    _kernel_threads(request.param)
    yield request.param
    _kernel_threads(0)


@pytest.fixture
def restore_grid():
    saved = config.grid
    yield
    config.grid = saved


def ring(rng, cx, cy, radius, sides):
    """A star-shaped ring, counter-clockwise, at coordinates off every grid."""
    angles = sorted(rng.uniform(0, 2 * np.pi) for _ in range(sides))
    return [(cx + radius * rng.uniform(0.4, 1) * np.cos(a), cy + radius * rng.uniform(0.4, 1) * np.sin(a)) for a in angles]


def with_hole(rng, cx, cy, radius):
    hole = [(cx - radius / 4, cy - radius / 4), (cx - radius / 4, cy + radius / 4), (cx + radius / 4, cy + radius / 4),
            (cx + radius / 4, cy - radius / 4)]
    outer = [(cx - radius, cy - radius), (cx + radius, cy - radius), (cx + radius, cy + radius), (cx - radius, cy + radius)]
    return Polygon(outer, holes=[hole])


def operand(seed, count, scale=1.0, origin=0.0):
    """Mixed structures overlapping one another: slanted polygons, polygons with holes, rectangles
    axis-parallel and rotated, circles."""
    rng = random.Random(seed)
    side = 6.0 * scale
    items = []
    for _ in range(count):
        cx, cy = origin + rng.uniform(0, side), origin + rng.uniform(0, side)
        r = rng.uniform(0.3, 1.5) * scale
        kind = rng.randrange(5)
        if kind == 0:
            items.append(Polygon(ring(rng, cx, cy, r, rng.randrange(3, 9))))
        elif kind == 1:
            items.append(with_hole(rng, cx, cy, r))
        elif kind == 2:
            items.append(Rectangle(center=(cx, cy), size=(r, r * 0.7)))
        elif kind == 3:
            items.append(Rectangle(center=(cx, cy), size=(r, r * 0.5), rotation=rng.choice([30.0, 90.0, 127.5])))
        else:
            items.append(Circle(radius=r / 2, center=(cx, cy)))
    return items


def as_new_polygons(items):
    """Each item's outline rebuilt through the public constructor from its points."""
    out = []
    for item in items:
        outline = item if isinstance(item, Polygon) else veltrix.boolean(item, [], "+")[0]
        out.append(Polygon(outline.vertices, holes=outline.holes))
    return out


def shapes(polygons):
    return [(p.vertices.tolist(), [h.tolist() for h in p.holes]) for p in polygons]


def assert_constructor_equal(results):
    """Each result is exactly the polygon that the public path makes from its own points: a copy,
    which snaps every ring again (the constructor would also normalise and validate)."""
    assert all(type(p) is Polygon for p in results)
    for p in results:
        public = p.copy()
        assert np.array_equal(p.vertices, public.vertices)
        assert len(p.holes) == len(public.holes)
        assert all(np.array_equal(a, b) for a, b in zip(p.holes, public.holes))
        assert repr(p) == repr(public)
        assert p.area() == public.area() and p.perimeter() == public.perimeter()
        assert p.properties == public.properties


CALLS = {
    "or": lambda a, b: veltrix.boolean(a, b, "+"),
    "and": lambda a, b: veltrix.boolean(a, b, "*"),
    "not": lambda a, b: veltrix.boolean(a, b, "-"),
    "xor": lambda a, b: veltrix.boolean(a, b, "^"),
    "offset": lambda a, b: veltrix.offset(a, 0.137),
    "offset round": lambda a, b: veltrix.offset(a, 0.2, round_joins=True),
    "offset trimmed": lambda a, b: veltrix.offset(a, 0.25, trim_x_min=True, trim_y_max=True),
    "shrink": lambda a, b: veltrix.offset(a, -0.11),
    "heal": lambda a, b: veltrix.heal(a, 0.3),
    "union": lambda a, b: veltrix.heal(a + b, 0),
}


@pytest.mark.parametrize("name", CALLS)
@pytest.mark.parametrize("scale, origin", [(1.0, 0.0), (1.0, -3.0), (1000.0, 4.0e7)], ids=["small", "negative", "huge"])
def test_results_equal_the_public_constructor(threads, name, scale, origin):
    a, b = operand(11, 40, scale, origin), operand(12, 40, scale, origin)
    results = CALLS[name](a, b)
    assert results
    assert_constructor_equal(results)
    # The operands read in place give what their outlines rebuilt by the public constructor give.
    assert shapes(CALLS[name](as_new_polygons(a), as_new_polygons(b))) == shapes(results)


# The operands' own measures are an oracle independent of how they are read: a union of one polygon
# covers exactly its area, holes cut out, and nothing of what lies inside a hole.
def test_operand_rings_and_holes_are_read(threads):
    rng = random.Random(41)
    items = [with_hole(rng, 10 * k, 3, rng.uniform(1, 2)) for k in range(20)]
    items += [Polygon([(10 * k + 2 * np.cos(a), 30 + 2 * np.sin(a)) for a in np.linspace(0, 6, 7)]) for k in range(20)]
    for item in items:
        assert sum(p.area() for p in veltrix.boolean(item, [], "+")) == pytest.approx(item.area(), rel=1e-12)
    inside = [Rectangle(center=(10 * k, 3), size=(0.2, 0.2)) for k in range(20)]
    assert veltrix.boolean(items[:20], inside, "*") == []
    assert sum(p.area() for p in veltrix.boolean(items, [], "+")) == pytest.approx(sum(p.area() for p in items))


def test_thread_counts_agree():
    a, b = operand(21, 60), operand(22, 60)
    runs = []
    for count in (1, 8):
        _kernel_threads(count)
        try:
            runs.append([shapes(call(a, b)) for call in CALLS.values()])
        finally:
            _kernel_threads(0)
    assert runs[0] == runs[1]


# Polygons made on one grid and used after the grid changed are snapped to the grid in force, as
# their outlines are; the operands themselves keep their points.
@pytest.mark.parametrize("grid", [0.005, 0.003, 0.0001])
def test_operands_follow_the_grid_in_force(restore_grid, threads, grid):
    a, b = operand(31, 30), operand(32, 30)
    before = shapes(a[i] for i in range(len(a)) if isinstance(a[i], Polygon))
    config.grid = grid
    results = veltrix.boolean(a, b, "^")
    assert_constructor_equal(results)
    assert shapes(veltrix.boolean(as_new_polygons(a), as_new_polygons(b), "^")) == shapes(results)
    assert shapes(p for p in a if isinstance(p, Polygon)) == before


def test_results_are_new_objects_and_operands_untouched():
    square = Polygon([(0, 0), (1, 0), (1, 1), (0, 1)])
    square.properties["tag"] = "x"
    first = veltrix.boolean([square], [], "+")
    second = veltrix.boolean([square], [], "+")
    assert first[0] is not second[0] and first[0] is not square
    assert shapes(first) == shapes(second)
    assert first[0].area() == square.area()
    assert not first[0].properties
    assert square.properties["tag"] == b"x"


def test_operand_iterables():
    square = Polygon([(0, 0), (2, 0), (2, 2), (0, 2)])
    expected = shapes(veltrix.offset([square], 0.5))
    assert shapes(veltrix.offset(square, 0.5)) == expected
    assert shapes(veltrix.offset((square,), 0.5)) == expected
    assert shapes(veltrix.offset(iter([square]), 0.5)) == expected
    assert veltrix.offset([], 0.5) == [] and veltrix.boolean((), iter(()), "*") == []


def test_uninitialized_polygon_is_refused():
    bare = Polygon.__new__(Polygon)
    with pytest.raises(TypeError, match="'operand' must be an instance of Polygon, Path, Reference, Component"):
        veltrix.offset([bare], 1.0)
