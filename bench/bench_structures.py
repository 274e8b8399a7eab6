"""Polygon conversion of round shapes beside KLayout, at the default tolerance.

Circles and ellipses of growing radius (about 10^3, 10^4 and 10^5 outline points at
`config.tolerance` = 5 nm) are sampled into polygons. KLayout's `DPolygon.ellipse` is given the
same number of points as our outline holds, so both do the same sampling; every veltrix call
builds a new shape, since a circle keeps its outline once computed. Outlines of 2,048 points or more
are made on the kernel's threads; each row names the thread count it ran with. Rings and sectors
have no KLayout counterpart and are timed alone.
"""

import math

import klayout.db as kdb
import veltrix

from timing import Case, thread_label

RADII = (1e3, 1e5, 1e7)  # micrometres
TARGET = 1.0


def _sampling_error(curve_length):
    """Bound of the area between a sampled curve and the true one: every chord stays within the
    tolerance of the curve (a little more where the chord count was rounded down), and every vertex
    within a grid step."""
    return curve_length * (1.05 * veltrix.config.tolerance + veltrix.config.grid)


def _repeat(points):
    return 3 if points > 50_000 else 10


def ellipse_case(name, rx, ry):
    points = len(veltrix.Circle((rx, ry)).to_polygon().vertices)
    box = kdb.DBox(-rx, -ry, rx, ry)

    def check():
        ours = veltrix.Circle((rx, ry)).to_polygon().area()
        theirs = kdb.DPolygon.ellipse(box, points).area()
        error = _sampling_error(2 * math.pi * max(rx, ry))
        assert abs(ours - theirs) <= error, f"{name} r={rx:g}: veltrix area {ours} against {theirs} (±{error})"
        assert abs(ours - math.pi * rx * ry) <= error, f"{name} r={rx:g}: area {ours} far from the exact one"

    return Case(
        f"to_polygon, {name}, {thread_label()} thr",
        f"{points:,} points",
        lambda: veltrix.Circle((rx, ry)).to_polygon(),
        {"klayout": lambda: kdb.DPolygon.ellipse(box, points)},
        target=TARGET,
        check=check,
        repeat=_repeat(points),
    )


def ring_case(name, radius, inner, sector):
    def make():
        return veltrix.Circle(radius, inner_radius=inner, sector=sector)

    outline = make().to_polygon()
    points = len(outline.vertices) + sum(len(h) for h in outline.holes)
    share = (sector[1] - sector[0]) / 360 if sector[0] != sector[1] else 1.0

    def check():
        area = make().to_polygon().area()
        exact = math.pi * (radius**2 - inner**2) * share
        error = _sampling_error(2 * math.pi * (radius + inner) * share)
        assert abs(area - exact) <= error, f"{name} r={radius:g}: area {area} against {exact} (±{error})"

    return Case(f"to_polygon, {name}, {thread_label()} thr", f"{points:,} points", lambda: make().to_polygon(), check=check,
                repeat=_repeat(points))


def cases():
    result = []
    for r in RADII:
        result.append(ellipse_case("circle", r, r))
        result.append(ellipse_case("ellipse 2:1", r, r / 2))
    for r in RADII:
        result.append(ring_case("ring", r, 0.8 * r, (0, 0)))
        result.append(ring_case("ring sector 135 deg", r, 0.8 * r, (0, 135)))
    return result
