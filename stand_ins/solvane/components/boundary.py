"""Boundary conditions of the simulation domain."""

from __future__ import annotations

from . import fields as F
from .base import DataModel, Field

__all__ = ["BoundaryEdge", "PeriodicBoundary", "BoundarySpec"]


class BoundaryEdge(DataModel):
    """Base class of the boundary conditions of one axis."""


class PeriodicBoundary(BoundaryEdge):
    """Periodic continuation of the fields across the domain along one axis."""


_edge = F.instance(BoundaryEdge)


class BoundarySpec(DataModel):
    """Boundary conditions along x, y and z."""

    _fields = (
        Field("x", PeriodicBoundary(), _edge),
        Field("y", PeriodicBoundary(), _edge),
        Field("z", PeriodicBoundary(), _edge),
    )

    @classmethod
    def all_sides(cls, boundary: BoundaryEdge) -> BoundarySpec:
        """The same boundary condition along every axis."""
        return cls(x=boundary, y=boundary, z=boundary)
