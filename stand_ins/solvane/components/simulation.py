"""Structures and the simulation that holds them."""

from __future__ import annotations

from . import fields as F
from .base import REQUIRED, DataModel, Field
from .boundary import BoundarySpec
from .geometry import Geometry
from .grid import GridSpec
from .medium import AbstractMedium, ConstantMedium
from .monitors import Monitor
from .sources import Source

__all__ = ["Structure", "Simulation"]


class Structure(DataModel):
    """A geometry filled with a medium."""

    _fields = (
        Field("geometry", REQUIRED, F.instance(Geometry)),
        Field("medium", REQUIRED, F.instance(AbstractMedium)),
        Field("name", None, F.optional(F.text)),
    )


class Simulation(DataModel):
    """A simulation domain of `size` at `center` filled with `medium`, holding structures
    (later ones over earlier ones), sources and monitors; `run_time` in seconds."""

    _fields = (
        Field("center", (0.0, 0.0, 0.0), F.vector3),
        Field("size", REQUIRED, F.size3),
        Field("medium", ConstantMedium(), F.instance(AbstractMedium)),
        Field("structures", (), F.sequence(F.instance(Structure))),
        Field("sources", (), F.sequence(F.instance(Source))),
        Field("monitors", (), F.sequence(F.instance(Monitor))),
        Field("grid_spec", GridSpec(), F.instance(GridSpec)),
        Field("boundary_spec", BoundarySpec(), F.instance(BoundarySpec)),
        Field("symmetry", (0, 0, 0), F.sequence(F.choice(-1, 0, 1), length=3)),
        Field("run_time", 1e-12, F.positive),
    )

    def _check(self) -> None:
        names = [m.name for m in self.monitors]
        if len(set(names)) != len(names):
            raise ValueError("Simulation monitor names must be unique.")
