"""Constrained triangulation of a plate with many holes beside Shapely and KLayout, at 10^4, 10^5
and 10^6 vertices."""

import math

import numpy as np
import shapely
import veltrix

from geometry_inputs import agree, as_klayout, grid
from timing import Case

SIZES = (10_000, 100_000, 1_000_000)
TRIANGULATION_TARGET = 3.0
# Shapely's constrained Delaunay triangulation takes minutes to hours at the largest size, its time
# growing faster than the input; there only KLayout is timed.
SHAPELY_LIMIT = 100_000


def holed_plate(vertices):
    """A 256-gon plate with square holes: one polygon with (vertices - 256) / 4 holes."""
    holes = max(1, (vertices - 256) // 4)
    per_row = math.ceil(math.sqrt(holes))
    pitch = 2.0
    half = per_row * pitch / 2
    radius = half * math.sqrt(2) + 2 * pitch
    angles = np.linspace(0, 2 * np.pi, 256, endpoint=False)
    outer = grid(np.column_stack((radius * np.cos(angles), radius * np.sin(angles))))
    rings = [outer]
    for index in range(holes):
        x = -half + (index % per_row) * pitch
        y = -half + (index // per_row) * pitch
        rings.append(grid([(x, y), (x, y + 1), (x + 1, y + 1), (x + 1, y)]))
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
        agree("triangulation", float(np.abs(cross).sum() / 2), plate.area, 1e-6)

    references = {"klayout": lambda: region.delaunay()}
    if size <= SHAPELY_LIMIT:
        references["shapely"] = lambda: shapely.constrained_delaunay_triangles(plate)
    return Case(
        "triangulation, plate with holes",
        f"{size:,} vertices",
        lambda: veltrix.extension._triangulate(vertices, ends),
        references,
        target=TRIANGULATION_TARGET,
        check=check,
        repeat=1 if size >= 1_000_000 else 3,
    )


def cases():
    """Built one size at a time, as they are timed: the inputs of the largest size are large."""
    for size in SIZES:
        yield triangulation_case(size)
