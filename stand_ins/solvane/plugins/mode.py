"""Mode solver plugin: the description of an eigenmode problem on a plane of a simulation."""

from __future__ import annotations

from ..components import fields as F
from ..components.base import REQUIRED, DataModel, Field
from ..components.geometry import Box
from ..components.mode import ModeSpec
from ..components.simulation import Simulation

__all__ = ["ModeSolver"]


class ModeSolver(DataModel):
    """Modes of `simulation` on the plane `plane` (a Box with one zero size) at `freqs` (Hz)."""

    _fields = (
        Field("simulation", REQUIRED, F.instance(Simulation)),
        Field("plane", REQUIRED, F.instance(Box)),
        Field("mode_spec", ModeSpec(), F.instance(ModeSpec)),
        Field("freqs", REQUIRED, F.frequencies),
        Field("direction", "+", F.direction),
    )

    def _check(self) -> None:
        F.planar_size(self.plane.size, "ModeSolver.plane.size")
