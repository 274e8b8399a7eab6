"""Outlines of waveguide paths (Path.to_polygon) at the default tolerance, beside KLayout's path to
polygon conversion where it does the same job.

Inputs: a meander of straight segments with right-angle corners (the one kind KLayout's DPath
has), and a waveguide of mixed sections (segments, circular arcs, Euler bends, S bends and width
tapers), at 10^3 and 10^4 sections; KLayout outlines the mixed waveguide's sampled spine. The outline is cached by the path, so every timed run first
resets the caps, which drops the cache and nothing else. Paths of 32 sections or more that are not
straight runs are sampled on the kernel's threads; each row names the thread count it ran with.
"""

import klayout.db as kdb
import numpy as np
import veltrix

from timing import Case, thread_label

SIZES = (1_000, 10_000)
# KLayout's DPath outline is a floating-point mitre computation; ours snaps three points per edge
# at every join to the integer grid, exactly (by a multiplication with the grid step's reciprocal),
# and must still take no longer.
MEANDER_TARGET = 1.0
MIXED_TARGET = 1.0
WIDTH = 0.5
PITCH = 10.0


def meander_points(sections):
    """East by PITCH, then north or south by PITCH, alternately: no two pieces overlap."""
    points = [(0.0, 0.0)]
    x = y = 0.0
    for i in range(sections):
        if i % 2 == 0:
            x += PITCH
        else:
            y = PITCH if y == 0 else 0.0
        points.append((x, y))
    return points


def mixed_waveguide(sections):
    """Repeats one cell of eleven sections, heading east: a straight run, an S bend (two
    sections), a pair of turns up and a pair back down (each one Euler, one circular), a pair of
    explicit arcs of 45 degrees, and a taper out and back."""
    path = veltrix.Path((0, 0), WIDTH)
    up = True
    while path.size < sections:
        path.segment((10, 0), relative=True)
        path.s_bend((20, 4 if up else -4), relative=True)
        path.turn(90, 5, euler_fraction=0.5).turn(-90, 5)
        path.turn(-90, 5).turn(90, 5, euler_fraction=0.5)
        path.arc(-90, -45, 5).arc(135, 90, 5)
        path.segment((10, 0), relative=True, width=0.8)
        path.segment((10, 0), relative=True, width=WIDTH)
        up = not up
    return path


def fresh_outline(path):
    path.caps = (0, 0)
    return path.to_polygon()


def spine_area(path):
    """The integral of the width along the spine: the outline area of a path without offsets."""
    lengths, _, _, _, widths, _ = path._integration_points(width_rtol=1e-3, include_offset=False)
    return float(np.sum((widths[1:] + widths[:-1]) * np.diff(lengths)) / 2)


def straight_case(sections):
    points = meander_points(sections)
    path = veltrix.Path(points[0], WIDTH).segment(points[1:])
    dpath = kdb.DPath([kdb.DPoint(x, y) for x, y in points], WIDTH)
    vertices = len(fresh_outline(path).vertices)
    expected = WIDTH * PITCH * sections

    def check():
        # Mitred right-angle corners add as much as they cut: the area is width × length exactly.
        ours = fresh_outline(path)
        assert abs(ours.area() - expected) <= 1e-9 * expected, f"area {ours.area()} against {expected}"
        theirs = dpath.polygon()
        assert abs(theirs.area() - expected) <= 1e-6 * expected, f"KLayout area {theirs.area()}"
        assert theirs.num_points() == len(ours.vertices)

    return Case(
        f"path outline, straight meander, {thread_label()} thr",
        f"{sections:,} sec {vertices:,} vtx",
        lambda: fresh_outline(path),
        {"klayout": lambda: dpath.polygon()},
        target=MEANDER_TARGET,
        check=check,
    )


def mixed_case(sections):
    path = mixed_waveguide(sections)
    vertices = len(fresh_outline(path).vertices)
    # KLayout's counterpart: its path outline along our spine, sampled at the same tolerance, at the
    # waveguide's width (it has no tapers, so its area is the width times the spine's length).
    dpath = kdb.DPath([kdb.DPoint(x, y) for x, y in path.spine()], WIDTH)

    def check():
        outline = fresh_outline(path)
        assert len(outline.vertices) > 4 * sections
        expected = spine_area(path)
        assert abs(outline.area() - expected) <= 1e-3 * expected, f"area {outline.area()} against {expected}"
        theirs = dpath.polygon()
        length = path._integration_points(width_rtol=1e-3, include_offset=False)[0][-1]
        flat = WIDTH * length
        assert abs(theirs.area() - flat) <= 1e-3 * flat, f"KLayout area {theirs.area()} against {flat}"
        assert abs(theirs.num_points() - len(outline.vertices)) <= 0.2 * len(outline.vertices)

    return Case(
        f"path outline, mixed waveguide, {thread_label()} thr",
        f"{path.size:,} sec {vertices:,} vtx",
        lambda: fresh_outline(path),
        {"klayout": lambda: dpath.polygon()},
        target=MIXED_TARGET,
        check=check,
    )


def cases():
    result = []
    for size in SIZES:
        result.append(straight_case(size))
        result.append(mixed_case(size))
    return result
