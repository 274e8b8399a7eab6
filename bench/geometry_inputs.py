"""Seeded polygon inputs on the 1 nm grid, and their forms for veltrix, Shapely and KLayout."""

import math

import klayout.db as kdb
import numpy as np
import shapely
import veltrix

# KLayout's database unit (1 nm): every input coordinate is a whole number of it.
KLAYOUT_DBU = 0.001


def grid(values):
    return np.round(np.asarray(values, dtype=float), 3)


def random_rectangles(vertices, seed):
    rng = np.random.default_rng(seed)
    count = vertices // 4
    side = math.sqrt(count) * 10.0
    x, y = rng.uniform(0, side, count), rng.uniform(0, side, count)
    w, h = rng.uniform(1, 12, count), rng.uniform(1, 12, count)
    return [grid([(a, b), (a + c, b), (a + c, b + d), (a, b + d)]) for a, b, c, d in zip(x, y, w, h)]


def random_polygons(vertices, seed, sides=50):
    rng = np.random.default_rng(seed)
    count = max(1, vertices // sides)
    side = math.sqrt(count) * 20.0
    angles = np.linspace(0, 2 * np.pi, sides, endpoint=False)
    rings = []
    for cx, cy in zip(rng.uniform(0, side, count), rng.uniform(0, side, count)):
        r = rng.uniform(4, 14, sides)
        rings.append(grid(np.column_stack((cx + r * np.cos(angles), cy + r * np.sin(angles)))))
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
        rings.append(grid([(x * c - y * s, x * s + y * c) for x, y in corners]))
    return rings


# Two operands of `n` vertices together, per input family.
FAMILIES = {
    "rectangles": lambda n: (random_rectangles(n // 2, 1), random_rectangles(n // 2, 2)),
    "polygons": lambda n: (random_polygons(n // 2, 3), random_polygons(n // 2, 4)),
    "grating": lambda n: (grating(n // 2, 0, 0.0), grating(n // 2, 8, 0.1)),
}


def rectangle_row(count, pitch, width, height, x0=0.0, y0=0.0):
    """`count` axis-parallel rectangles side by side along x, one every `pitch`."""
    return [
        grid([(x, y0), (x + width, y0), (x + width, y0 + height), (x, y0 + height)])
        for x in (x0 + k * pitch for k in range(count))
    ]


def as_veltrix(rings):
    return [veltrix.Polygon(r) for r in rings]


def as_shapely(rings):
    return shapely.polygons(list(rings))


def as_klayout(rings):
    region = kdb.Region()
    scale = 1 / KLAYOUT_DBU
    for r in rings:
        region.insert(kdb.Polygon([kdb.Point(int(round(x * scale)), int(round(y * scale))) for x, y in r]))
    return region


def area(polygons):
    return sum(p.area() for p in polygons)


def klayout_area(region):
    return region.area() * KLAYOUT_DBU**2


def agree(name, ours, theirs, tolerance):
    scale = max(abs(theirs), 1e-9)
    assert abs(ours - theirs) <= tolerance * scale, f"{name}: veltrix area {ours} against {theirs}"
