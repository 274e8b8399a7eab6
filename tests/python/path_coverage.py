"""The flush rectangles of a path's straight pieces, the oracle of what its outline must cover."""

import math

import veltrix
from veltrix import Polygon

# Rectangles are drawn this far (µm) inside the exact ones: outline and rectangle corners are both
# rounded to the 1 nm grid, and the inset keeps that rounding from showing as slivers.
INSET = 0.003


def join_points(angle, length):
    """A corner of two pieces of `length` µm meeting at `angle` degrees (180 is straight on), the
    end rounded to the nanometre."""
    turn = math.radians(180 - angle)
    end = (length + length * math.cos(turn), length * math.sin(turn))
    return [(0.0, 0.0), (length, 0.0), tuple(round(c * 1000) / 1000 for c in end)]


def piece_rectangles(points, width, inset=INSET, offset=0.0):
    """Each piece's rectangle: from its start vertex to its end vertex, `width` across, its middle
    `offset` to the left of the piece."""
    rectangles = []
    half = width / 2 - inset
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        length = math.hypot(x1 - x0, y1 - y0)
        ux, uy = (x1 - x0) / length, (y1 - y0) / length
        a = (x0 + ux * inset, y0 + uy * inset)
        b = (x1 - ux * inset, y1 - uy * inset)
        right, left = offset - half, offset + half
        rectangles.append(
            Polygon([(a[0] - uy * right, a[1] + ux * right), (b[0] - uy * right, b[1] + ux * right),
                     (b[0] - uy * left, b[1] + ux * left), (a[0] - uy * left, a[1] + ux * left)]))
    return rectangles


def area(polygons):
    return sum(p.area() for p in polygons)


def uncovered_area(rectangles, outline):
    """Area of the rectangles that the outline (a list of structures) leaves out."""
    return area(veltrix.boolean(rectangles, outline, "-"))
