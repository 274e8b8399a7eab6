"""Geometries: primitives, slab polygons, triangle meshes, groups, clips and transformed copies.

Lengths are in micrometres, angles in radians. Transforms are 4x4 affine matrices (row-major
tuples) acting on column vectors; `translated`, `rotated` and `scaled` wrap a geometry into a
TransformedGeometry, and transforming a TransformedGeometry composes the matrices.
"""

from __future__ import annotations

import math
from typing import Any

from . import fields as F
from .base import REQUIRED, DataModel, Field

__all__ = [
    "Geometry", "Box", "Cylinder", "ComplexSlabBase", "SlabPolygon", "TriangleMesh",
    "GeometryGroup", "ClipOperation", "TransformedGeometry",
]

Bounds = tuple[tuple[float, float, float], tuple[float, float, float]]
Matrix = tuple[tuple[float, float, float, float], ...]

IDENTITY: Matrix = tuple(tuple(1.0 if i == j else 0.0 for j in range(4)) for i in range(4))


def matmul(a: Matrix, b: Matrix) -> Matrix:
    return tuple(tuple(sum(a[i][k] * b[k][j] for k in range(4)) for j in range(4)) for i in range(4))


def translation(dx: float, dy: float, dz: float) -> Matrix:
    return ((1.0, 0.0, 0.0, dx), (0.0, 1.0, 0.0, dy), (0.0, 0.0, 1.0, dz), (0.0, 0.0, 0.0, 1.0))


def rotation(angle: float, axis: int) -> Matrix:
    """Right-handed rotation by `angle` radians about coordinate axis `axis`."""
    c, s = math.cos(angle), math.sin(angle)
    u, v = [(1, 2), (2, 0), (0, 1)][axis]
    m = [list(row) for row in IDENTITY]
    m[u][u], m[u][v], m[v][u], m[v][v] = c, -s, s, c
    return tuple(tuple(row) for row in m)


def scaling(sx: float, sy: float, sz: float) -> Matrix:
    return ((sx, 0.0, 0.0, 0.0), (0.0, sy, 0.0, 0.0), (0.0, 0.0, sz, 0.0), (0.0, 0.0, 0.0, 1.0))


def apply(m: Matrix, point: tuple[float, float, float]) -> tuple[float, float, float]:
    x, y, z = point
    return tuple(m[i][0] * x + m[i][1] * y + m[i][2] * z + m[i][3] for i in range(3))


def _det3(m: Matrix) -> float:
    return (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1])
            - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
            + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]))


def _box_bounds(points) -> Bounds:
    points = list(points)
    return (tuple(min(p[i] for p in points) for i in range(3)),
            tuple(max(p[i] for p in points) for i in range(3)))


def _union(bounds: list[Bounds]) -> Bounds:
    return (tuple(min(b[0][i] for b in bounds) for i in range(3)),
            tuple(max(b[1][i] for b in bounds) for i in range(3)))


def _plane_axes(axis: int) -> tuple[int, int]:
    """In-plane coordinate axes of a planar shape normal to `axis`, in increasing order."""
    return [(1, 2), (0, 2), (0, 1)][axis]


class Geometry(DataModel):
    """Base class of geometries."""

    @property
    def bounds(self) -> Bounds:
        """A box ((xmin, ymin, zmin), (xmax, ymax, zmax)) that contains the geometry."""
        raise NotImplementedError

    def _transformed(self, matrix: Matrix) -> TransformedGeometry:
        return TransformedGeometry(geometry=self, transform=matrix)

    def translated(self, dx: float, dy: float, dz: float) -> TransformedGeometry:
        offsets = F.vector3((dx, dy, dz), "translated")
        return self._transformed(translation(*offsets))

    def rotated(self, angle: float, axis: int) -> TransformedGeometry:
        """Rotation by `angle` radians about the coordinate axis with index `axis` (0, 1 or 2)."""
        angle = F.finite(angle, "rotated.angle")
        return self._transformed(rotation(angle, F.axis(axis, "rotated.axis")))

    def scaled(self, sx: float = 1.0, sy: float = 1.0, sz: float = 1.0) -> TransformedGeometry:
        factors = F.vector3((sx, sy, sz), "scaled")
        if 0.0 in factors:
            raise ValueError("Scaling factors must not be zero.")
        return self._transformed(scaling(*factors))


class Box(Geometry):
    _fields = (
        Field("center", (0.0, 0.0, 0.0), F.vector3),
        Field("size", REQUIRED, F.size3),
    )

    @property
    def bounds(self) -> Bounds:
        return (tuple(c - s / 2 for c, s in zip(self.center, self.size)),
                tuple(c + s / 2 for c, s in zip(self.center, self.size)))


def _reference_offset(reference_plane: str, lo: float, hi: float) -> float:
    return {"bottom": lo, "middle": (lo + hi) / 2, "top": hi}[reference_plane]


_reference_plane = F.choice("bottom", "middle", "top")


class Cylinder(Geometry):
    """A (possibly tapered) cylinder; `radius` holds at the reference plane and a positive
    `sidewall_angle` narrows the cylinder towards +axis."""

    _fields = (
        Field("center", (0.0, 0.0, 0.0), F.vector3),
        Field("radius", REQUIRED, F.real(minimum=0.0)),
        Field("length", REQUIRED, F.real(minimum=0.0)),
        Field("sidewall_angle", 0.0, F.finite),
        Field("axis", 2, F.axis),
        Field("reference_plane", "middle", _reference_plane),
    )

    def _end_radii(self) -> tuple[float, float]:
        lo, hi = -self.length / 2, self.length / 2
        ref = _reference_offset(self.reference_plane, lo, hi)
        t = math.tan(self.sidewall_angle)
        return self.radius - (lo - ref) * t, self.radius - (hi - ref) * t

    def _check(self) -> None:
        if abs(self.sidewall_angle) >= math.pi / 2:
            raise ValueError("Cylinder.sidewall_angle must be within (-pi/2, pi/2).")
        if min(self._end_radii()) < 0:
            raise ValueError("Cylinder radius becomes negative within its length.")

    @property
    def bounds(self) -> Bounds:
        r = max(self._end_radii())
        lo = [c - r for c in self.center]
        hi = [c + r for c in self.center]
        lo[self.axis] = self.center[self.axis] - self.length / 2
        hi[self.axis] = self.center[self.axis] + self.length / 2
        return tuple(lo), tuple(hi)


def _signed_area(vertices) -> float:
    n = len(vertices)
    return 0.5 * sum(vertices[i][0] * vertices[(i + 1) % n][1] - vertices[(i + 1) % n][0] * vertices[i][1]
                     for i in range(n))


def _segments_cross(p1, p2, q1, q2) -> bool:
    def orient(a, b, c):
        v = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])
        return (v > 0) - (v < 0)

    def on_segment(a, b, c):
        return min(a[0], b[0]) <= c[0] <= max(a[0], b[0]) and min(a[1], b[1]) <= c[1] <= max(a[1], b[1])

    o1, o2, o3, o4 = orient(p1, p2, q1), orient(p1, p2, q2), orient(q1, q2, p1), orient(q1, q2, p2)
    if o1 != o2 and o3 != o4:
        return True
    return ((o1 == 0 and on_segment(p1, p2, q1)) or (o2 == 0 and on_segment(p1, p2, q2))
            or (o3 == 0 and on_segment(q1, q2, p1)) or (o4 == 0 and on_segment(q1, q2, p2)))


def is_simple_polygon(vertices) -> bool:
    """True when no two non-adjacent edges of the closed polygon touch."""
    n = len(vertices)
    for i in range(n):
        for j in range(i + 1, n):
            if j == i + 1 or (i == 0 and j == n - 1):
                continue
            if _segments_cross(vertices[i], vertices[(i + 1) % n], vertices[j], vertices[(j + 1) % n]):
                return False
    return True


class ComplexSlabBase(Geometry):
    """A polygon extruded along `axis` between `slab_bounds`, the polygon of any shape (it may
    intersect itself). `vertices` are in-plane coordinates in increasing axis order; `dilation`
    offsets the polygon outwards at the reference plane and a positive `sidewall_angle` narrows
    the slab towards +axis."""

    _fields = (
        Field("axis", 2, F.axis),
        Field("sidewall_angle", 0.0, F.finite),
        Field("reference_plane", "bottom", _reference_plane),
        Field("slab_bounds", REQUIRED, F.interval),
        Field("dilation", 0.0, F.finite),
        Field("vertices", REQUIRED, F.sequence(F.point2, min_length=3)),
    )

    def _check(self) -> None:
        if abs(self.sidewall_angle) >= math.pi / 2:
            raise ValueError(f"{type(self).__name__}.sidewall_angle must be within (-pi/2, pi/2).")
        if _signed_area(self.vertices) == 0.0:
            raise ValueError(f"{type(self).__name__}.vertices enclose no area.")

    def _end_offsets(self) -> tuple[float, float]:
        lo, hi = self.slab_bounds
        ref = _reference_offset(self.reference_plane, lo, hi)
        t = math.tan(self.sidewall_angle)
        return self.dilation - (lo - ref) * t, self.dilation - (hi - ref) * t

    @property
    def bounds(self) -> Bounds:
        grow = max(0.0, *self._end_offsets())
        u, v = _plane_axes(self.axis)
        lo, hi = [0.0] * 3, [0.0] * 3
        lo[u] = min(p[0] for p in self.vertices) - grow
        hi[u] = max(p[0] for p in self.vertices) + grow
        lo[v] = min(p[1] for p in self.vertices) - grow
        hi[v] = max(p[1] for p in self.vertices) + grow
        lo[self.axis], hi[self.axis] = self.slab_bounds
        return tuple(lo), tuple(hi)


class SlabPolygon(ComplexSlabBase):
    """A slab whose polygon is simple: no two non-adjacent edges touch."""

    def _check(self) -> None:
        super()._check()
        if not is_simple_polygon(self.vertices):
            raise ValueError("SlabPolygon.vertices must form a simple polygon (no self-intersection).")


def _triangle_area(t) -> float:
    a, b, c = t
    u = [b[i] - a[i] for i in range(3)]
    v = [c[i] - a[i] for i in range(3)]
    n = (u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0])
    return 0.5 * math.sqrt(sum(x * x for x in n))


class TriangleMesh(Geometry):
    """A closed surface given by its triangles, each as three vertex positions."""

    _fields = (
        Field("triangles", REQUIRED, F.sequence(F.sequence(F.vector3, length=3), min_length=1)),
    )

    def _check(self) -> None:
        for i, t in enumerate(self.triangles):
            if _triangle_area(t) == 0.0:
                raise ValueError(f"TriangleMesh triangle {i} is degenerate (zero area).")

    @classmethod
    def from_triangles(cls, triangles: Any) -> TriangleMesh:
        """Mesh from an (n, 3, 3) array of per-triangle vertex positions."""
        return cls(triangles=triangles)

    @property
    def bounds(self) -> Bounds:
        return _box_bounds(p for t in self.triangles for p in t)


class GeometryGroup(Geometry):
    """The union of its geometries; an empty group stands for nothing (empty bounds: every min
    above every max)."""

    _fields = (
        Field("geometries", REQUIRED, F.sequence(F.instance(Geometry))),
    )

    @property
    def bounds(self) -> Bounds:
        if not self.geometries:
            return (math.inf, math.inf, math.inf), (-math.inf, -math.inf, -math.inf)
        return _union([g.bounds for g in self.geometries])


class ClipOperation(Geometry):
    """Boolean combination of two geometries."""

    _fields = (
        Field("operation", REQUIRED,
              F.choice("union", "intersection", "difference", "symmetric_difference")),
        Field("geometry_a", REQUIRED, F.instance(Geometry)),
        Field("geometry_b", REQUIRED, F.instance(Geometry)),
    )

    @property
    def bounds(self) -> Bounds:
        a, b = self.geometry_a.bounds, self.geometry_b.bounds
        if self.operation == "difference":
            return a
        if self.operation == "intersection":
            lo = tuple(max(a[0][i], b[0][i]) for i in range(3))
            hi = tuple(min(a[1][i], b[1][i]) for i in range(3))
            return lo, tuple(max(l, h) for l, h in zip(lo, hi))
        return _union([a, b])


def _matrix(value: Any, where: str) -> Matrix:
    m = F.sequence(F.sequence(F.finite, length=4), length=4)(value, where)
    if m[3] != (0.0, 0.0, 0.0, 1.0):
        raise ValueError(f"'{where}' must be affine: its last row must be (0, 0, 0, 1).")
    if _det3(m) == 0.0:
        raise ValueError(f"'{where}' must be invertible.")
    return m


class TransformedGeometry(Geometry):
    """A geometry under a 4x4 affine transform."""

    _fields = (
        Field("geometry", REQUIRED, F.instance(Geometry)),
        Field("transform", IDENTITY, _matrix),
    )

    def _transformed(self, matrix: Matrix) -> TransformedGeometry:
        return TransformedGeometry(geometry=self.geometry, transform=matmul(matrix, self.transform))

    @property
    def bounds(self) -> Bounds:
        (x0, y0, z0), (x1, y1, z1) = self.geometry.bounds
        corners = [(x, y, z) for x in (x0, x1) for y in (y0, y1) for z in (z0, z1)]
        return _box_bounds(apply(self.transform, p) for p in corners)
