"""Monitors that record mode amplitudes and overlaps with Gaussian beams."""

from __future__ import annotations

from . import fields as F
from .base import REQUIRED, DataModel, Field
from .mode import ModeSpec

__all__ = ["Monitor", "ModeMonitor", "GaussianOverlapMonitor"]


class Monitor(DataModel):
    """Base class of monitors: a plane at `center` with `size`, recording at `freqs` (Hz)."""


_name = Field("name", REQUIRED, F.text)


class ModeMonitor(Monitor):
    _fields = (
        Field("center", (0.0, 0.0, 0.0), F.vector3),
        Field("size", REQUIRED, F.planar_size),
        Field("freqs", REQUIRED, F.frequencies),
        Field("mode_spec", ModeSpec(), F.instance(ModeSpec)),
        # The direction whose fields are kept (None: both).
        Field("store_fields_direction", None, F.optional(F.direction)),
        _name,
    )


class GaussianOverlapMonitor(Monitor):
    _fields = (
        Field("center", (0.0, 0.0, 0.0), F.vector3),
        Field("size", REQUIRED, F.planar_size),
        Field("freqs", REQUIRED, F.frequencies),
        Field("direction", "+", F.direction),
        Field("waist_radius", 1.0, F.positive),
        Field("waist_distance", 0.0, F.finite),
        Field("angle_theta", 0.0, F.finite),
        Field("angle_phi", 0.0, F.finite),
        Field("pol_angle", 0.0, F.finite),
        _name,
    )
