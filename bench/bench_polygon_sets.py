"""Booleans, offsets and triangulation beside Shapely and KLayout, on the same inputs.

Inputs (seeded, on the 1 nm grid): random rectangles, random star-shaped simple polygons and a
dense grating crossed by a slightly tilted copy of itself, at 10^4, 10^5 and 10^6 vertices per
pair of operands.
"""

import math

import klayout.db as kdb
import numpy as np
import shapely
import veltrix

from timing import Case

SIZES = (10_000, 100_000, 1_000_000)

# Booleans run on Boost.Polygon's exact scanline, which does more work per edge than the
# floating-point (Shapely) and KLayout engines; nearly all of our time is spent inside it, so this
# target guards our conversions and calling pattern rather than the engine.
BOOLEAN_TARGET = 4.0
# Shapely's buffer of a union, its constrained Delaunay triangulation and its booleans on the
# crossing gratings (a quarter of a million holes to place) take minutes to hours at the largest
# size, their time growing faster than the input; there only KLayout is timed.
SHAPELY_LIMIT = 100_000
OFFSET_TARGET = 2.0
TRIANGULATION_TARGET = 3.0


def _grid(values):
    return np.round(np.asarray(values, dtype=float), 3)


def random_rectangles(vertices, seed):
    rng = np.random.default_rng(seed)
    count = vertices // 4
    side = math.sqrt(count) * 10.0
    x, y = rng.uniform(0, side, count), rng.uniform(0, side, count)
    w, h = rng.uniform(1, 12, count), rng.uniform(1, 12, count)
    return [_grid([(a, b), (a + c, b), (a + c, b + d), (a, b + d)]) for a, b, c, d in zip(x, y, w, h)]


def random_polygons(vertices, seed, sides=50):
    rng = np.random.default_rng(seed)
    count = max(1, vertices // sides)
    side = math.sqrt(count) * 20.0
    angles = np.linspace(0, 2 * np.pi, sides, endpoint=False)
    rings = []
    for cx, cy in zip(rng.uniform(0, side, count), rng.uniform(0, side, count)):
        r = rng.uniform(4, 14, sides)
        rings.append(_grid(np.column_stack((cx + r * np.cos(angles), cy + r * np.sin(angles)))))
    return rings


def grating(vertices, crossings, offset):
    """`vertices // 4` strips; the copy is tilted just enough that each of its strips crosses about
    `crossings` strips of the other, so the work grows linearly with the size (a fixed angle would
    make every strip cross a number of others that grows with the size)."""
    count = vertices // 4
    length = 20.0 * math.sqrt(count)
    period = length / count
    tilt = math.atan2(crossings * period, length)
    c, s = math.cos(tilt), math.sin(tilt)
    rings = []
    for k in range(count):
        y0 = k * period + offset
        corners = [(0, y0), (length, y0), (length, y0 + period / 2), (0, y0 + period / 2)]
        rings.append(_grid([(x * c - y * s, x * s + y * c) for x, y in corners]))
    return rings


INPUTS = {
    "rectangles": lambda n: (random_rectangles(n // 2, 1), random_rectangles(n // 2, 2)),
    "polygons": lambda n: (random_polygons(n // 2, 3), random_polygons(n // 2, 4)),
    "grating": lambda n: (grating(n // 2, 0, 0.0), grating(n // 2, 8, 0.1)),
}


def as_veltrix(rings):
    return [veltrix.Polygon(r) for r in rings]


def as_shapely(rings):
    return shapely.polygons(list(rings))


def as_klayout(rings):
    region = kdb.Region()
    for r in rings:
        region.insert(kdb.Polygon([kdb.Point(int(round(x * 1000)), int(round(y * 1000))) for x, y in r]))
    return region


def _area(polygons):
    return sum(p.area() for p in polygons)


def _agree(name, ours, theirs, tolerance):
    scale = max(abs(theirs), 1e-9)
    assert abs(ours - theirs) <= tolerance * scale, f"{name}: veltrix area {ours} against {theirs}"


BOOLEANS = (
    ("or", "+", lambda a, b: shapely.union_all(np.concatenate((a, b))), lambda a, b: (a + b).merged()),
    ("and", "*", lambda a, b: shapely.intersection(shapely.union_all(a), shapely.union_all(b)), lambda a, b: a & b),
    ("not", "-", lambda a, b: shapely.difference(shapely.union_all(a), shapely.union_all(b)), lambda a, b: a - b),
    ("xor", "^", lambda a, b: shapely.symmetric_difference(shapely.union_all(a), shapely.union_all(b)), lambda a, b: a ^ b),
)


def boolean_cases(kind, size):
    first, second = INPUTS[kind](size)
    v1, v2 = as_veltrix(first), as_veltrix(second)
    s1, s2 = as_shapely(first), as_shapely(second)
    k1, k2 = as_klayout(first), as_klayout(second)
    repeat = 1 if size >= 1_000_000 else 3
    cases = []
    for name, code, shapely_op, klayout_op in BOOLEANS:

        def check(code=code, klayout_op=klayout_op, name=name):
            _agree(f"{kind} {name}", _area(veltrix.boolean(v1, v2, code)), klayout_op(k1, k2).area() * 1e-6, 1e-4)

        cases.append(
            Case(
                f"boolean {name}, {kind}",
                f"{size:,} vertices",
                lambda code=code: veltrix.boolean(v1, v2, code),
                _within_shapely_limit(
                    size if kind == "grating" else 0,
                    {"shapely": lambda op=shapely_op: op(s1, s2), "klayout": lambda op=klayout_op: op(k1, k2)},
                ),
                target=BOOLEAN_TARGET,
                check=check,
                repeat=repeat,
            )
        )
    return cases


def offset_case(kind, size):
    first, _ = INPUTS[kind](2 * size)
    v, s, k = as_veltrix(first), as_shapely(first), as_klayout(first)

    def check():
        ours = _area(veltrix.offset(v, 0.25))
        _agree(f"{kind} offset", ours, k.sized(250).area() * 1e-6, 1e-2)

    return Case(
        f"offset 0.25, {kind}",
        f"{size:,} vertices",
        lambda: veltrix.offset(v, 0.25),
        _within_shapely_limit(
            size,
            {
                "shapely": lambda: shapely.buffer(shapely.union_all(s), 0.25, join_style="mitre"),
                "klayout": lambda: k.sized(250),
            },
        ),
        target=OFFSET_TARGET,
        check=check,
        repeat=1 if size >= 1_000_000 else 3,
    )


def _within_shapely_limit(size, references):
    return references if size <= SHAPELY_LIMIT else {k: v for k, v in references.items() if k != "shapely"}


def holed_plate(vertices):
    """A 256-gon plate with square holes: one polygon with (vertices - 256) / 4 holes."""
    holes = max(1, (vertices - 256) // 4)
    per_row = math.ceil(math.sqrt(holes))
    pitch = 2.0
    half = per_row * pitch / 2
    radius = half * math.sqrt(2) + 2 * pitch
    angles = np.linspace(0, 2 * np.pi, 256, endpoint=False)
    outer = _grid(np.column_stack((radius * np.cos(angles), radius * np.sin(angles))))
    rings = [outer]
    for index in range(holes):
        x = -half + (index % per_row) * pitch
        y = -half + (index // per_row) * pitch
        rings.append(_grid([(x, y), (x, y + 1), (x + 1, y + 1), (x + 1, y)]))
    return rings


def triangulation_case(size):
    rings = holed_plate(size)
    vertices = np.concatenate(rings)
    ends = np.cumsum([len(r) for r in rings]).astype(np.uint64)
    plate = shapely.Polygon(rings[0], rings[1:])
    # One subtraction of all holes: subtracting them one by one is quadratic in the hole count.
    region = as_klayout(rings[:1]) - as_klayout(rings[1:])

    def check():
        triangles = veltrix.extension._triangulate(vertices, ends)
        a, b, c = triangles[:, 0], triangles[:, 1], triangles[:, 2]
        cross = (b[:, 0] - a[:, 0]) * (c[:, 1] - a[:, 1]) - (b[:, 1] - a[:, 1]) * (c[:, 0] - a[:, 0])
        _agree("triangulation", float(np.abs(cross).sum() / 2), plate.area, 1e-6)

    return Case(
        "triangulation, plate with holes",
        f"{size:,} vertices",
        lambda: veltrix.extension._triangulate(vertices, ends),
        _within_shapely_limit(
            size,
            {"shapely": lambda: shapely.constrained_delaunay_triangles(plate), "klayout": lambda: region.delaunay()},
        ),
        target=TRIANGULATION_TARGET,
        check=check,
        repeat=1 if size >= 1_000_000 else 3,
    )


def cases():
    """Built one size at a time, as they are timed: the inputs of the largest size are large."""
    for size in SIZES:
        for kind in INPUTS:
            yield from boolean_cases(kind, size)
        for kind in INPUTS:
            yield offset_case(kind, size)
        yield triangulation_case(size)
